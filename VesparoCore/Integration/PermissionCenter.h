#pragma once

#include <QObject>

#include <memory>

class DesktopPortals;
class PermissionProbes;
class RepeatingTimer;

// The three permissions dictation needs: the microphone, accessibility (to
// read the focused field and insert text) and input monitoring (to see the
// shortcut in other applications). Each is a property that announces only
// real changes. While any is missing, the centre re-reads them every 0.8 s;
// the poll stops at the first refresh that finds all three granted and is
// started again when the application becomes active or one of its windows
// gets the focus while something is missing.
//
// A fourth flag, keyboard control, says whether keys can be posted to other
// applications (to paste); it is not needed for dictation, so it takes no
// part in isAllGranted() or the poll.
//
// On Wayland the desktop portals grant the shortcut (global shortcuts) and
// the keys (remote keyboard) after the user agreed in a dialog; with portals
// set, their grants count and the requests ask the desktop. Otherwise Linux
// has no prompts for these: the requests re-read, turn assistive
// technologies on, and emit settingsGuidanceRequested so the shell can show
// the steps (the "input" group on Wayland). The accessibility flag is read
// without waiting: it is the answer last learnt, and a new answer is
// published when it arrives. Main thread only; no errors are reported, a
// refused permission is a false flag.
class PermissionCenter : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool microphoneGranted READ microphoneGranted NOTIFY microphoneGrantedChanged)
    Q_PROPERTY(bool accessibilityGranted READ accessibilityGranted NOTIFY accessibilityGrantedChanged)
    Q_PROPERTY(bool inputMonitoringGranted READ inputMonitoringGranted NOTIFY inputMonitoringGrantedChanged)
    Q_PROPERTY(bool keyboardControlGranted READ keyboardControlGranted NOTIFY keyboardControlGrantedChanged)

public:
    enum class Permission { microphone, accessibility, inputMonitoring, keyboardControl };
    Q_ENUM(Permission)

    // With the system's probes and a real timer. Refreshes, starts polling
    // when something is missing and observes the application's activation.
    explicit PermissionCenter(QObject *parent = nullptr);
    PermissionCenter(std::unique_ptr<PermissionProbes> probes, std::unique_ptr<RepeatingTimer> pollTimer,
                     QObject *parent = nullptr);
    ~PermissionCenter() override;

    bool microphoneGranted() const { return m_microphoneGranted; }
    bool accessibilityGranted() const { return m_accessibilityGranted; }
    bool inputMonitoringGranted() const { return m_inputMonitoringGranted; }
    bool keyboardControlGranted() const { return m_keyboardControlGranted; }
    bool isAllGranted() const { return m_microphoneGranted && m_accessibilityGranted && m_inputMonitoringGranted; }
    bool isPolling() const;

    // The portals whose grants count (Wayland), or none. They must outlive
    // the centre; their changes are published as they happen.
    void setDesktopPortals(DesktopPortals *portals);
    // The portals offer what the shortcut and the keys need (then the
    // setup steps name the desktop's dialog rather than the input group).
    bool usesDesktopPortals() const { return m_portals != nullptr; }
    // The desktop bound the dictation shortcut but set no key for it (a lone
    // modifier it does not take): the user must give it one there.
    bool desktopShortcutNeedsKey() const { return m_desktopShortcutNeedsKey; }

public slots:
    // Re-reads the three and announces the changed ones; stops the poll when
    // all are granted. Never starts it.
    void refresh();
    // Re-reads the microphone, announces it whether or not it changed, then refreshes.
    void requestMicrophoneAccess();
    // Turns assistive technologies on; asks for guidance if they stay off
    // (once the answer came).
    void openAccessibilitySettingsIfNeeded();
    // Not granted: asks the desktop again for the shortcuts when the user
    // declined them, its portal failed or its dialog waits unanswered, else
    // asks for guidance.
    void requestInputMonitoringAccess();
    // Not granted: asks the desktop for its remote keyboard when it has one,
    // else asks for guidance.
    void requestKeyboardControlAccess();

signals:
    void microphoneGrantedChanged(bool granted);
    void accessibilityGrantedChanged(bool granted);
    void inputMonitoringGrantedChanged(bool granted);
    void keyboardControlGrantedChanged(bool granted);
    // The user asked for a permission the program cannot grant itself: show
    // the steps (assistive technologies on; on Wayland the "input" group).
    void settingsGuidanceRequested(PermissionCenter::Permission permission);
    void desktopShortcutNeedsKeyChanged(bool needsKey);

private:
    void startLivePolling();
    void observeAppLifecycle();
    void applicationActivity();

    std::unique_ptr<PermissionProbes> m_probes;
    std::unique_ptr<RepeatingTimer> m_pollTimer;
    bool m_microphoneGranted = false;
    bool m_accessibilityGranted = false;
    bool m_inputMonitoringGranted = false;
    bool m_keyboardControlGranted = false;
    DesktopPortals *m_portals = nullptr;
    bool m_desktopShortcutNeedsKey = false;
};
