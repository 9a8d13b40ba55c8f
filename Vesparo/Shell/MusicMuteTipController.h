#pragma once

#include "Shell/ShellServices.h"

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>
#include <optional>

class AppSettings;
class MediaSilencing;
class MusicMuteTipView;
class QWidget;

// The one-time tip shown when a take starts while media play and media
// silencing is off: a dark card floating in the bottom-right corner of the
// active screen, above other windows, never taking the focus. "Open
// Settings" hides it and shows Preferences on its Sound tab (the tip may
// come again); the close button stores that it was dismissed, for good.
//
// Main thread only. The settings and the media controller must outlive it.
// The panel is made once and reused.
class MusicMuteTipController : public QObject, public MusicMuteTip {
    Q_OBJECT
public:
    // Brings the application forward (the main window); injectable for tests.
    using ActivateApplication = std::function<void()>;
    // The usable area of the screen the tip goes on; none without a screen.
    using ScreenArea = std::function<std::optional<QRect>()>;

    static constexpr int rightMargin = 20;
    static constexpr int bottomMargin = 24;

    explicit MusicMuteTipController(AppSettings &settings);
    MusicMuteTipController(AppSettings &settings, MediaSilencing &media, ActivateApplication activate = {},
                           ScreenArea screenArea = {}, QObject *parent = nullptr);
    ~MusicMuteTipController() override;

    // Called each time a take starts recording.
    void presentIfNeeded() override;

    bool isPresented() const { return m_isPresented; }
    QWidget *panel() const { return m_panel; }
    MusicMuteTipView *view() const { return m_view; }

    // The two buttons.
    void openSettings();
    void dismiss();

    // The panel's top-left corner: 20 from the right edge and 24 above the
    // bottom of the usable area.
    static QPoint placement(const QRect &visibleFrame, const QSize &panelSize);

    // The first main window, shown, raised and activated.
    static void activateMainWindow();
    // The active screen's usable area: the focused window's screen, else
    // the one under the pointer, else the primary one.
    static std::optional<QRect> activeScreenArea();

private:
    void show();
    void positionOnActiveScreen();
    bool mayShow() const;

    AppSettings &m_settings;
    MediaSilencing &m_media;
    ActivateApplication m_activate;
    ScreenArea m_screenArea;
    QWidget *m_panel = nullptr;
    MusicMuteTipView *m_view = nullptr;
    bool m_isPresented = false;
};
