#include "MascotPanel.h"

#include "Overlays/MascotArtwork.h"
#include "Overlays/MascotModel.h"
#include "Overlays/RecordingHUDPanel.h"
#include "Overlays/WaylandOverlayRole.h"
#include "Overlays/X11OverlaySupport.h"

#include <QCursor>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>
#include <QtConcurrent/QtConcurrentRun>

namespace {

constexpr Qt::WindowFlags mascotPanelFlags =
    Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus;

} // namespace

MascotPanel::MascotPanel(TuvoMascotModel &model, TuvoMascotView::Options options, OverlayClock &clock,
                         QWidget *parent)
    : QWidget(parent, mascotPanelFlags), m_model(model), m_clock(clock)
{
    setObjectName(QStringLiteral("mascotPanel"));
    setWindowTitle(QStringLiteral("TUVO"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_X11NetWmWindowTypeNotification);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setFocusPolicy(Qt::NoFocus);

    m_view = new TuvoMascotView(model, clock, MascotArtwork::shared(), std::move(options), this);
    // The panel takes every mouse event; the view only draws.
    m_view->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(m_view, &TuvoMascotView::paintedRegionChanged, this, &MascotPanel::updateShape);
    connect(m_view, &TuvoMascotView::fittingSizeChanged, this, [this] {
        if (m_fittingSizeChanged)
            m_fittingSizeChanged();
    });
    resize(220, 300);
    if (WaylandOverlayRole::isWayland())
        m_wayland = std::make_unique<WaylandOverlayRole>(*this);
}

MascotPanel::~MascotPanel()
{
    // QWidget's destructor hides and deletes the view after this part of the
    // panel is gone; what the view signals then must not reach it.
    disconnect(m_view, nullptr, this, nullptr);
}

void MascotPanel::setActions(const MascotMenuActions &actions)
{
    m_view->setActions(actions);
}

QSizeF MascotPanel::fittingSize()
{
    return m_view->fittingSize();
}

void MascotPanel::setFittingSizeChangedHandler(std::function<void()> handler)
{
    m_fittingSizeChanged = std::move(handler);
}

std::optional<QRectF> MascotPanel::activeScreenArea() const
{
    QScreen *screen = nullptr;
    // Made when first needed: a mascot that is never shown opens no connection.
    if (!m_desktop && X11OverlaySupport::isX11())
        m_desktop = new X11DesktopWatcher(const_cast<MascotPanel *>(this));
    if (m_desktop) {
        if (const std::optional<QPoint> centre = m_desktop->activeWindowCenter()) {
            const QScreen *primary = QGuiApplication::primaryScreen();
            const qreal ratio = primary ? primary->devicePixelRatio() : 1.0;
            screen = QGuiApplication::screenAt(QPoint(int(centre->x() / ratio), int(centre->y() / ratio)));
        }
    }
    if (!screen)
        screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    return QRectF(screen->availableGeometry());
}

QRectF MascotPanel::frame() const
{
    return QRectF(geometry());
}

void MascotPanel::setFrame(const QRectF &frame)
{
    setGeometry(QRect(frame.topLeft().toPoint(), frame.size().toSize()));
}

void MascotPanel::orderFront()
{
    m_wanted = true;
    // No window at all rather than one that takes the focus.
    if (m_wayland && !WaylandOverlayRole::isOffered())
        return;
    if (!isVisible() && m_view->needsArtwork()) {
        prepareArtwork();
        return;
    }
    if (!isVisible()) {
        m_composited.reset();
        m_raisedAt.reset();
        X11OverlaySupport::prepareForMapping(this);
        show();
        if (m_wayland && !m_wayland->attach()) {
            QWidget::hide();
            return;
        }
    }
    updateShape();
    // Each raise is a round of X requests; level updates come 20 times a second.
    const double now = m_clock.now();
    if (m_raisedAt && now - *m_raisedAt < RecordingHUDPanel::raiseInterval)
        return;
    m_raisedAt = now;
    QWidget::raise();
}

void MascotPanel::prepareArtwork()
{
    // The first frame's glows are blurred on a worker thread; the panel
    // shows when they are ready, in the look of that moment.
    if (m_preparing)
        return;
    m_preparing = true;
    auto *watcher = new QFutureWatcher<MascotArtwork::Prepared>(this);
    connect(watcher, &QFutureWatcher<MascotArtwork::Prepared>::finished, this, [this, watcher] {
        watcher->deleteLater();
        m_preparing = false;
        m_view->artwork().adopt(watcher->result());
        if (m_wanted)
            orderFront();
    });
    m_preparer.setMaxThreadCount(1);
    watcher->setFuture(QtConcurrent::run(&m_preparer, &MascotArtwork::prepare, m_view->artwork().loader(), m_view->drawsDark(),
                                         m_model.presenceGlow()));
}

void MascotPanel::orderOut()
{
    m_wanted = false;
    endDrag();
    m_raisedAt.reset();
    QWidget::hide();
}

void MascotPanel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_model.setDragging(true);
        m_dragStartMouse = event->globalPosition();
        m_dragStartOrigin = QPointF(pos());
        event->accept();
        return;
    }
    if (event->button() == Qt::RightButton) {
        if (m_view->hitsContent(m_view->mapFrom(this, event->position())))
            m_view->showContextMenu(event->globalPosition().toPoint());
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void MascotPanel::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragStartMouse || !m_dragStartOrigin)
        return;
    if (!event->buttons().testFlag(Qt::LeftButton)) {
        // The release went elsewhere.
        endDrag();
        return;
    }
    const QPointF origin = *m_dragStartOrigin + (event->globalPosition() - *m_dragStartMouse);
    move(origin.toPoint());
}

void MascotPanel::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        endDrag();
}

bool MascotPanel::event(QEvent *event)
{
    if (event->type() == QEvent::UngrabMouse || event->type() == QEvent::WindowDeactivate)
        endDrag();
    return QWidget::event(event);
}

void MascotPanel::hideEvent(QHideEvent *event)
{
    endDrag();
    QWidget::hideEvent(event);
    if (m_wayland)
        m_wayland->detach();
}

void MascotPanel::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    // The compositor places the window where its role says.
    if (m_wayland)
        m_wayland->setPosition(pos());
}

void MascotPanel::endDrag()
{
    m_dragStartMouse.reset();
    m_dragStartOrigin.reset();
    m_model.setDragging(false);
}

void MascotPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_view->setGeometry(rect());
    updateShape();
}

void MascotPanel::updateShape()
{
    // Without a compositing manager the clear parts would show black: cut
    // the window to what is drawn. With one, the whole window stays.
    if (X11OverlaySupport::isX11() && !m_composited && isVisible())
        m_composited = X11OverlaySupport::compositingManagerRunning();
    const bool shape = X11OverlaySupport::isX11() && isVisible() && !m_composited.value_or(true);
    if (!shape) {
        if (m_shaped) {
            clearMask();
            m_shaped = false;
            m_shape = QRegion();
        }
        return;
    }
    const QRegion region = m_view->paintedRegion().translated(m_view->pos());
    if (m_shaped && region == m_shape)
        return;
    setMask(region);
    m_shape = region;
    m_shaped = true;
}
