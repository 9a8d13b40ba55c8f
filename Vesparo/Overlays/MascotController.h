#pragma once

#include "Coordinator/DictationStatus.h"
#include "Overlays/MascotModel.h"
#include "Overlays/MascotPanelPort.h"
#include "Shell/ShellServices.h"

#include <QObject>
#include <QSizeF>

#include <functional>
#include <memory>

class AppSettings;

// Puts the desktop mascot on screen and keeps it in step with the take and
// the mascot settings. The shell creates one with the settings (which must
// outlive it) and calls update() whenever the mascot switch, the take's
// status or level, a mascot setting or the presence mode changes; the
// other values are read from the settings here.
//
// Each hidden-to-shown change fits the window to the content and places it
// at the bottom-right of the active screen (28 points from the right edge,
// 36 above the bottom of the work area); the user may drag it anywhere
// from there, which lasts until it is hidden. While shown, the window is
// refitted only when the content's size changes by more than 6 points, and
// then keeps its bottom-left corner; also when the content changes size by
// itself (a badge that has finished leaving). Updates during a drag reach
// the model but leave the window alone; the drag's end refits it.
//
// The menu writes the animation style and the two expression switches to
// the settings and the model together, hides the mascot through its
// setting, and opens Preferences on the Appearance tab through the
// navigation bus. Main thread only.
class TuvoMascotController : public QObject, public DesktopMascot {
    Q_OBJECT
public:
    using PanelFactory = std::function<std::unique_ptr<MascotPanelPort>(TuvoMascotModel &)>;
    // Brings the application forward (its main window shown and raised).
    using Activator = std::function<void()>;

    static constexpr double rightInset = 28;
    static constexpr double bottomInset = 36;
    // Size changes up to this many points leave a shown window alone.
    static constexpr double refitThreshold = 6;

    // The real floating window.
    explicit TuvoMascotController(AppSettings &settings, QObject *parent = nullptr);
    TuvoMascotController(AppSettings &settings, const PanelFactory &panel, Activator activate,
                         QObject *parent = nullptr);
    ~TuvoMascotController() override;

    void update(bool visible, const DictationStatus &status, double audioLevel) override;

    bool isPresented() const { return m_isPresented; }
    TuvoMascotModel &model() { return m_model; }
    MascotPanelPort &panel() { return *m_panel; }
    const MascotMenuActions &actions() const { return m_actions; }

    // Shows and raises the first ordinary top-level window, preferring a
    // visible one, and gives it the focus.
    static void activateApplication();

private:
    void applySettings();
    void wireActions();
    void showIfNeeded();
    void refitInPlace();
    void positionOnActiveScreen();
    void openPreferences();

    AppSettings &m_settings;
    TuvoMascotModel m_model;
    std::unique_ptr<MascotPanelPort> m_panel;
    Activator m_activate;
    MascotMenuActions m_actions;
    bool m_isPresented = false;
    QSizeF m_lastFittedSize{0, 0};
};
