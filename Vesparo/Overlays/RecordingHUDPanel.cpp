#include "RecordingHUDPanel.h"

#include "Overlays/RecordingHUDView.h"
#include "Overlays/WaylandOverlayRole.h"
#include "Overlays/X11OverlaySupport.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScreen>
#include <QWindow>

namespace {

constexpr Qt::WindowFlags panelFlags =
    Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus;

} // namespace

RecordingHUDPanel::RecordingHUDPanel(AppSettings &settings, RecordingHUDExpansion &expansion, OverlayClock &clock,
                                     QWidget *parent)
    : QWidget(parent, panelFlags), m_clock(clock), m_frameAnimation(new QPropertyAnimation(this, "geometry", this))
{
    setObjectName(QStringLiteral("recordingHUDPanel"));
    setWindowTitle(QStringLiteral("Quilvo Listening"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_X11NetWmWindowTypeNotification);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setFocusPolicy(Qt::NoFocus);
    m_frameAnimation->setDuration(resizeAnimationMs);
    m_frameAnimation->setEasingCurve(QEasingCurve::InOutQuad);

    m_view = new RecordingHUDView(settings, expansion, clock, this);
    connect(m_view, &RecordingHUDView::pillGeometryChanged, this, &RecordingHUDPanel::updateShape);
    resize(420, 80);

    for (auto signal : {&QGuiApplication::screenAdded, &QGuiApplication::screenRemoved,
                        &QGuiApplication::primaryScreenChanged})
        connect(qGuiApp, signal, this, &RecordingHUDPanel::forgetDesktop);
    if (WaylandOverlayRole::isWayland())
        m_wayland = std::make_unique<WaylandOverlayRole>(*this);
    if (X11OverlaySupport::isX11()) {
        m_desktop = new X11DesktopWatcher(this);
        connect(m_desktop, &X11DesktopWatcher::desktopChanged, this, [this] {
            forgetDesktop();
            if (m_desktopChanged)
                m_desktopChanged();
        });
    }
}

RecordingHUDPanel::~RecordingHUDPanel()
{
    // QWidget's destructor hides and deletes the view after this part of the
    // panel is gone; what the view signals then must not reach it (it would
    // write into freed members).
    disconnect(m_view, nullptr, this, nullptr);
    disconnect(qGuiApp, nullptr, this, nullptr);
    if (m_desktop)
        disconnect(m_desktop, nullptr, this, nullptr);
}

void RecordingHUDPanel::present(const RecordingHUDContent &content)
{
    m_view->present(content);
}

QSizeF RecordingHUDPanel::fittingSize()
{
    return m_view->fittingSize();
}

void RecordingHUDPanel::forgetDesktop()
{
    m_screenAreaKnown = false;
    m_composited.reset();
    m_raisedAt.reset();
}

std::optional<QRectF> RecordingHUDPanel::activeScreenArea() const
{
    if (!m_screenAreaKnown) {
        m_screenArea = readActiveScreenArea();
        m_screenAreaKnown = true;
    }
    return m_screenArea;
}

std::optional<QRectF> RecordingHUDPanel::readActiveScreenArea() const
{
    QScreen *screen = nullptr;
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

void RecordingHUDPanel::setFrame(const QRectF &frame, bool animated)
{
    const QRect target(frame.topLeft().toPoint(), frame.size().toSize());
    m_frameAnimation->stop();
    if (animated && isVisible()) {
        m_frameAnimation->setStartValue(geometry());
        m_frameAnimation->setEndValue(target);
        m_frameAnimation->start();
        return;
    }
    setGeometry(target);
}

void RecordingHUDPanel::setMouseTransparent(bool transparent)
{
    if (isMouseTransparent() == transparent)
        return;
    const Qt::WindowFlags flags = windowFlags().setFlag(Qt::WindowTransparentForInput, transparent);
    // Never QWidget::setWindowFlags: that would unmap and map the window again.
    overrideWindowFlags(flags);
    if (QWindow *window = windowHandle()) {
        window->setFlags(flags);
        X11OverlaySupport::setNotificationType(this);
    }
}

void RecordingHUDPanel::raise()
{
    if (!isVisible()) {
        // A window that would take the focus from the app being dictated
        // into is worse than none.
        if (m_wayland && !WaylandOverlayRole::isOffered())
            return;
        forgetDesktop();
        X11OverlaySupport::prepareForMapping(this);
        show();
        if (m_wayland && !m_wayland->attach()) {
            QWidget::hide();
            return;
        }
    }
    updateShape();
    const double now = m_clock.now();
    if (m_raisedAt && now - *m_raisedAt < raiseInterval)
        return;
    m_raisedAt = now;
    QWidget::raise();
}

void RecordingHUDPanel::hide()
{
    // A resize still running ends where it was going, not half way.
    if (m_frameAnimation->state() == QAbstractAnimation::Running) {
        m_frameAnimation->stop();
        setGeometry(m_frameAnimation->endValue().toRect());
    }
    m_raisedAt.reset();
    QWidget::hide();
    if (m_wayland)
        m_wayland->detach();
}

void RecordingHUDPanel::setDesktopChangedHandler(std::function<void()> handler)
{
    m_desktopChanged = std::move(handler);
}

void RecordingHUDPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_view->setGeometry(rect());
}

void RecordingHUDPanel::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    // Wayland windows are placed by the compositor, which follows the role.
    if (m_wayland)
        m_wayland->setPosition(pos());
}

void RecordingHUDPanel::updateShape()
{
    // Without a compositing manager the clear margin would show black: cut
    // the window to the pill. With one, the whole window stays (the margin
    // takes the pointer for hovering).
    if (X11OverlaySupport::isX11() && !m_composited)
        m_composited = X11OverlaySupport::compositingManagerRunning();
    const bool shape = X11OverlaySupport::isX11() && isVisible() && !m_composited.value_or(false);
    if (!shape) {
        if (m_shaped) {
            clearMask();
            m_shaped = false;
            m_shape = QRegion();
        }
        return;
    }
    const QRect pill = m_view->pillRect().translated(m_view->pos());
    const double radius = m_view->pillRadius();
    // Asked on every level update: the outline is traced only when it moved.
    if (m_shaped && pill == m_shapePill && radius == m_shapeRadius)
        return;
    m_shapePill = pill;
    m_shapeRadius = radius;
    QPainterPath outline;
    outline.addRoundedRect(QRectF(pill), radius, radius);
    const QRegion region(outline.toFillPolygon().toPolygon());
    if (m_shaped && region == m_shape)
        return;
    setMask(region);
    m_shape = region;
    m_shaped = true;
}
