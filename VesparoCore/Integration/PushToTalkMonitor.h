#pragma once

#include "Integration/SchedulingClock.h"
#include "Integration/ShortcutConfiguration.h"
#include "Platform/ShortcutKeyEvent.h"

#include <QSet>

#include <functional>
#include <memory>
#include <optional>

class DesktopShortcutFeed;
class GlobalKeySource;
class OwnWindowKeyFilter;
class PortalGlobalShortcuts;
enum class DesktopShortcut;

// Turns the keyboard into the dictation shortcut's press and release, the
// translate chord's press and Escape's cancel.
//
// Two kinds of source feed the same press logic: the session's global key
// source (XInput2 raw events on X11, readable evdev keyboards on Wayland),
// which sees every key wherever the focus is, and an event filter on this
// application's own windows, which withholds an armed Escape from them and
// is the only source when no global one can run. While Escape cancel is
// armed, the global source also grabs Escape so other windows do not get it
// (X11 only; canSwallowEscape() says whether that worked).
//
// On a layout where a shortcut key is AltGr (the source marks its events),
// that key is also how characters are typed ("@", "{", "€"), so its press
// cannot be told apart from typing until it goes up: the press is decided at
// the release. Released alone it is a tap, which delivers onPress (or
// onTranslatePress when the translate chord was held with it), preceded by
// onRelease when the previous tap's press has had no release yet; with any
// other key in between it delivers nothing. So taps start and end takes in
// hold and toggle mode alike, and typing never touches a take.
//
// On Wayland the desktop's global shortcuts (the portal) can be a third
// source: the desktop matches the keys and reports each shortcut going down
// and up. While it does, the global key source rests and the cancel is the
// desktop's "Cancel the take" shortcut (bound once with the others, with the
// key the user gives it there), which cancels while the cancel is armed;
// when the shortcuts are missing, declined or lost, the key source (readable
// evdev keyboards) is the fallback.
//
// Threads: everything, including every callback, runs on the main thread;
// the callbacks are called synchronously from the event handlers. A callback
// may call any member (update, stop, setEscapeCancelArmed...) but must not
// destroy the monitor. Key events are never logged or kept beyond the held
// modifier codes the chord needs.
class PushToTalkMonitor {
public:
    using Callback = std::function<void()>;

    // Uses the global key source of this session and the steady clock.
    // Nothing is installed until start().
    PushToTalkMonitor(ShortcutConfiguration configuration, Callback onPress, Callback onRelease,
                      Callback onEscape = {});
    // With the given global source (null: own windows only) and clock.
    PushToTalkMonitor(ShortcutConfiguration configuration, Callback onPress, Callback onRelease, Callback onEscape,
                      std::unique_ptr<GlobalKeySource> source, std::unique_ptr<SchedulingClock> clock);
    ~PushToTalkMonitor(); // stops
    PushToTalkMonitor(const PushToTalkMonitor &) = delete;
    PushToTalkMonitor &operator=(const PushToTalkMonitor &) = delete;

    // True when listening: the global source runs, or at least the own-window
    // filter is installed (a QCoreApplication exists). True at once when
    // already running.
    bool start();
    // Removes every source, releases the Escape grab and forgets the press in
    // progress. Harmless when stopped.
    void stop();
    // Replaces the dictation shortcut and forgets a half-finished press.
    void update(const ShortcutConfiguration &configuration);
    // While armed, Escape cancels (onEscape) and is grabbed where possible.
    void setEscapeCancelArmed(bool armed);

    bool isRunning() const { return m_isRunning; }
    // Whether keys of other applications' windows are seen.
    bool listensGlobally() const;
    // Whether an Escape that cancels is withheld from every window.
    bool canSwallowEscape() const { return m_escape.canSwallow; }
    bool isEscapeCancelArmed() const { return m_escape.armed; }

    const ShortcutConfiguration &configuration() const { return m_configuration; }
    const ShortcutConfiguration &translateConfiguration() const { return m_translateConfiguration; }
    // Takes effect at the next event; resets nothing.
    void setTranslateConfiguration(const ShortcutConfiguration &configuration);
    void setOnTranslatePress(Callback callback) { m_onTranslatePress = std::move(callback); }
    // Called for every Escape key-down the global source sees (armed or not),
    // after the monitor's own handling.
    void setEscapeKeyObserver(Callback callback) { m_escapeKeyObserver = std::move(callback); }

    // Adds the desktop's global shortcuts as a source. Set before start();
    // `shortcuts` must outlive the monitor.
    void setDesktopShortcuts(PortalGlobalShortcuts &shortcuts);
    // Called when the desktop's shortcuts were lost (the portal went away),
    // after the release of whatever shortcut was held.
    void setShortcutsLostObserver(Callback callback) { m_shortcutsLostObserver = std::move(callback); }

    // The press logic, fed by the sources; tests drive it directly.
    void handleEvent(const ShortcutKeyEvent &event);
    void handleFlagChange(qint64 keyCode, bool isPressed, quint64 flags, bool isAltGr = false);
    void handleKeyDown(qint64 keyCode, quint64 flags, bool isRepeat);
    void handleKeyUp(qint64 keyCode, quint64 flags);
    bool isModifierPressed(qint64 code, quint64 flags) const;
    bool matchesTranslateChord(quint64 flags) const;
    bool isSoloOptionConfiguration() const;
    // A shortcut the desktop matched went down or up.
    void handleDesktopShortcut(DesktopShortcut shortcut, bool down);
    // The desktop stopped reporting its shortcuts: what was held is released.
    void handleDesktopShortcutsLost();

private:
    friend class OwnWindowKeyFilter;

    struct EscapeCancelArm {
        bool armed = false;
        bool canSwallow = false;
        bool pendingCancel = false;
        bool suppressModifierRelease = false;
    };

    void scheduleDeferredSoloOptionPress();
    void cancelSoloOptionTask();
    // True when onPress was called (not dropped as too close to the last).
    bool firePress();
    // A modifier of the dictation shortcut, or of either shortcut.
    bool isDictationKey(qint64 keyCode) const;
    bool isShortcutKey(qint64 keyCode) const;
    void handleUndecidedAltGr(qint64 keyCode, bool isPressed, quint64 flags);
    void forgetAltGr();
    void performEscapeCancel();
    // An armed Escape from the own-window filter: true when it was withheld.
    bool ownWindowEscapeDown();
    static void call(const Callback &callback);
    bool startGlobalSource();
    void desktopServingChanged(bool serving);
    // Ends a held shortcut whose own release will not come.
    void releaseHeldShortcut();

    ShortcutConfiguration m_configuration;
    Callback m_onPress;
    Callback m_onRelease;
    Callback m_onEscape;
    Callback m_onTranslatePress;
    Callback m_escapeKeyObserver;
    ShortcutConfiguration m_translateConfiguration = ShortcutConfiguration::rightOptionShift();

    std::unique_ptr<GlobalKeySource> m_source;
    std::unique_ptr<SchedulingClock> m_clock;
    std::unique_ptr<OwnWindowKeyFilter> m_ownWindowFilter;
    std::unique_ptr<DesktopShortcutFeed> m_desktopShortcuts;
    Callback m_shortcutsLostObserver;
    bool m_sourceRunning = false;
    bool m_isRunning = false;

    bool m_translateArmed = false;
    QSet<qint64> m_heldModifierCodes;
    bool m_isPhysicallyPressed = false;
    bool m_suppressPressUntilRelease = false;
    std::optional<SchedulingClock::TimePoint> m_lastPressTime;
    EscapeCancelArm m_escape;
    std::optional<SchedulingClock::TaskId> m_pendingSoloOptionTask;
    bool m_soloOptionChordCanceled = false;
    bool m_pressDelivered = false;
    std::optional<qint64> m_lastFlagEventKeyCode;
    bool m_lastFlagEventPressed = false;
    std::optional<SchedulingClock::TimePoint> m_lastFlagEventAt;

    // An AltGr shortcut key that is down and not yet known to be a tap.
    std::optional<qint64> m_altGrKey;
    bool m_altGrChorded = false;   // another key went down with it
    bool m_altGrTranslate = false; // the translate chord was held with it
    bool m_altGrPressOpen = false; // the last tap's press has had no release
};
