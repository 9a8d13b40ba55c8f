#include "MusicMuteTipController.h"

#include "MusicMuteTipView.h"
#include "NavigationBus.h"

#include "Audio/MediaPlaybackController.h"
#include "Overlays/X11OverlaySupport.h"
#include "Settings/AppSettings.h"

#include <QApplication>
#include <QCursor>
#include <QMainWindow>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

namespace {

constexpr Qt::WindowFlags panelFlags =
    Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus;

} // namespace

MusicMuteTipController::MusicMuteTipController(AppSettings &settings)
    : MusicMuteTipController(settings, MediaPlaybackController::shared())
{
}

MusicMuteTipController::MusicMuteTipController(AppSettings &settings, MediaSilencing &media,
                                               ActivateApplication activate, ScreenArea screenArea, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_media(media)
    , m_activate(activate ? std::move(activate) : ActivateApplication(&MusicMuteTipController::activateMainWindow))
    , m_screenArea(screenArea ? std::move(screenArea) : ScreenArea(&MusicMuteTipController::activeScreenArea))
{
    m_panel = new QWidget(nullptr, panelFlags);
    m_panel->setObjectName(QStringLiteral("musicMuteTipPanel"));
    m_panel->setWindowTitle(QStringLiteral("Quilvo Tip"));
    m_panel->setAttribute(Qt::WA_ShowWithoutActivating);
    m_panel->setAttribute(Qt::WA_TranslucentBackground);
    m_panel->setAttribute(Qt::WA_X11NetWmWindowTypeNotification);
    m_panel->setAttribute(Qt::WA_X11DoNotAcceptFocus);
    m_panel->setFocusPolicy(Qt::NoFocus);
    auto *layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_view = new MusicMuteTipView(m_panel);
    layout->addWidget(m_view);
    m_panel->resize(320, 150);

    // The panel lives as long as the controller; the actions do nothing
    // once the controller is gone.
    QPointer<MusicMuteTipController> self(this);
    connect(m_view, &MusicMuteTipView::openSettingsRequested, this, [self] {
        if (self)
            self->openSettings();
    });
    connect(m_view, &MusicMuteTipView::dismissRequested, this, [self] {
        if (self)
            self->dismiss();
    });
}

MusicMuteTipController::~MusicMuteTipController()
{
    delete m_panel;
}

bool MusicMuteTipController::mayShow() const
{
    return !m_settings.pauseMediaWhileRecording() && !m_settings.hasDismissedMusicMuteTip();
}

void MusicMuteTipController::presentIfNeeded()
{
    if (m_isPresented || !mayShow())
        return;
    // The answer can take a moment; the take records on meanwhile. A
    // destroyed controller drops it (the context object).
    m_media.isMediaPlaying().then(this, [this](bool playing) {
        if (playing && mayShow())
            show();
    });
}

void MusicMuteTipController::show()
{
    m_isPresented = true;
    m_panel->adjustSize();
    // Without a compositing manager the clear corners would show black.
    if (X11OverlaySupport::isX11() && !X11OverlaySupport::compositingManagerRunning()) {
        QPainterPath card;
        card.addRoundedRect(QRectF(m_panel->rect()).adjusted(4, 4, -4, -4), 14, 14);
        m_panel->setMask(QRegion(card.toFillPolygon().toPolygon()));
    } else {
        m_panel->clearMask();
    }
    positionOnActiveScreen();
    if (!m_panel->isVisible())
        X11OverlaySupport::prepareForMapping(m_panel);
    m_panel->show();
    X11OverlaySupport::setNotificationType(m_panel);
    m_panel->raise();
}

void MusicMuteTipController::positionOnActiveScreen()
{
    if (const std::optional<QRect> area = m_screenArea())
        m_panel->move(placement(*area, m_panel->size()));
}

QPoint MusicMuteTipController::placement(const QRect &visibleFrame, const QSize &panelSize)
{
    return QPoint(visibleFrame.x() + visibleFrame.width() - panelSize.width() - rightMargin,
                  visibleFrame.y() + visibleFrame.height() - panelSize.height() - bottomMargin);
}

void MusicMuteTipController::dismiss()
{
    m_settings.setHasDismissedMusicMuteTip(true);
    m_isPresented = false;
    m_panel->hide();
}

void MusicMuteTipController::openSettings()
{
    // Not a dismissal: the tip may come back at a later take.
    m_isPresented = false;
    m_panel->hide();
    m_activate();
    NavigationBus::shared().post(NavigationBus::Destination::preferences);
}

void MusicMuteTipController::activateMainWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<QMainWindow *>(widget)) {
            window->show();
            window->raise();
            window->activateWindow();
            return;
        }
    }
}

std::optional<QRect> MusicMuteTipController::activeScreenArea()
{
    QScreen *screen = nullptr;
    if (X11OverlaySupport::isX11()) {
        X11DesktopWatcher desktop;
        if (const std::optional<QPoint> centre = desktop.activeWindowCenter()) {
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
    return screen->availableGeometry();
}
