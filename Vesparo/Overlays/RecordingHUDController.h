#pragma once

#include "Coordinator/DictationStatus.h"
#include "Coordinator/DictationTakeMode.h"
#include "Overlays/OverlayClock.h"
#include "Overlays/RecordingHUDExpansion.h"
#include "Overlays/RecordingHUDPanelPort.h"
#include "Overlays/RecordingHUDState.h"

#include <QObject>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class AppSettings;

// The recording HUD: turns the take's status into what the Listening pill
// shows, how long it stays (the spinner at least 0.85 s, a result 9 s, a
// failure 5 s), its size and its place at the top or bottom of the active
// screen. The shell creates one, sets the two callbacks and calls update()
// on every change of the take's status, level, duration or mode and of the
// presence mode; refreshVisibility() after a wake or a return to the
// session. Main thread only; the settings must outlive it.
class RecordingHUDController : public QObject {
    Q_OBJECT
public:
    using PanelFactory = std::function<std::unique_ptr<RecordingHUDPanelPort>(RecordingHUDExpansion &)>;

    static constexpr double minimumTranscribingVisibility = 0.85;
    // A spinner this close to its minimum time is not held any longer.
    static constexpr double spinnerTolerance = 0.02;
    static constexpr double resultVisibility = 9;
    static constexpr double failureVisibility = 5;
    static constexpr double topInset = 20;
    static constexpr double bottomInset = 28;

    // The real floating panel and the system clock.
    explicit RecordingHUDController(AppSettings &settings, QObject *parent = nullptr);
    // Any panel and clock; the clock must outlive the controller.
    RecordingHUDController(AppSettings &settings, const PanelFactory &panel, OverlayClock &clock,
                           QObject *parent = nullptr);
    ~RecordingHUDController() override;

    void update(const DictationStatus &status, double audioLevel, double duration, const QString &completionMessage,
                DictationTakeMode mode, const QString &targetApp);
    // Rebuilds, places and raises a pill that is meant to be on screen.
    void refreshVisibility();

    // Called with the phrase picked on a suggested edit command.
    void setOnPhrase(std::function<void(const QString &)> callback) { m_onPhrase = std::move(callback); }
    // Called when the translator's output language is tapped.
    void setOnCycleTranslator(std::function<void()> callback) { m_onCycleTranslator = std::move(callback); }

    bool isPresented() const { return m_isPresented; }
    const std::optional<RecordingHUDState> &currentState() const { return m_currentState; }
    RecordingHUDExpansion &expansion() { return m_expansion; }
    RecordingHUDPanelPort &panel() { return *m_panel; }

private:
    void show(const RecordingHUDState &state);
    void hideNow();
    void hide(double after);
    void presentAfterTranscribingFloor(std::function<void()> presentation);
    void applyRootView();
    void fitPanel(bool animated);
    void positionOnActiveScreen(bool animated = false);
    void bringToFront();

    AppSettings &m_settings;
    OverlayClock &m_clock;
    RecordingHUDExpansion m_expansion;
    std::unique_ptr<RecordingHUDPanelPort> m_panel;
    std::unique_ptr<OverlayClock::Pending> m_pendingHide;
    std::unique_ptr<OverlayClock::Pending> m_pendingComplete;
    std::optional<double> m_transcribingPresentedAt;
    std::optional<RecordingHUDState> m_currentState;
    bool m_isPresented = false;
    QSizeF m_lastFittedSize{0, 0};
    QSizeF m_panelSize{0, 0};
    QRectF m_frame;
    QString m_targetApp;
    DictationTakeMode m_sessionMode = DictationTakeMode::dictate;
    std::function<void(const QString &)> m_onPhrase;
    std::function<void()> m_onCycleTranslator;
};
