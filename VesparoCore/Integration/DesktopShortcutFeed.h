#pragma once

#include "Integration/ShortcutConfiguration.h"
#include "Platform/Portal/PortalGlobalShortcuts.h"

#include <QObject>

#include <functional>
#include <optional>

// The shortcuts the desktop matches for us (Wayland's global shortcuts).
enum class DesktopShortcut { dictation, translate, cancel };

// Feeds the shortcut monitor from the desktop's global shortcuts: binds the
// dictation and translate shortcuts (each with its configuration as the
// suggested trigger) and a cancel shortcut (the key the user gives it in the
// desktop's settings), all at once, and passes their going down and up on
// while started; the cancel only while a take may be cancelled. The
// portal's session outlives stop() and start(), so a restart of the monitor
// asks the desktop nothing again, and neither does a take.
// Main thread; the listener is called synchronously from the portal's
// signals.
class DesktopShortcutFeed : public QObject {
    Q_OBJECT
public:
    struct Listener {
        std::function<void(DesktopShortcut)> activated;
        std::function<void(DesktopShortcut)> deactivated;
        // The desktop now matches the shortcuts (true), or no longer does
        // (missing, declined, lost): the monitor's other sources take over.
        std::function<void(bool serving)> servingChanged;
        // The bound session ended by itself; called after servingChanged.
        std::function<void()> lost;
        // The desktop's cancel key cancels now (it has a key, and a take may
        // be cancelled); the desktop withholds that key from every window.
        std::function<void(bool bound)> cancelBoundChanged;
    };

    // The id the dictation shortcut is bound under.
    static const QString dictationId;

    // What a shortcut of a modifier key on its own is suggested as (with
    // Shift added for the translate chord): the desktop binds keys with
    // modifiers, and this one is held with one hand on any layout.
    static const QString modifierKeyStandIn;

    // The suggested trigger of a configuration in the desktop's notation
    // ("CTRL+ALT+space", "F5", "SHIFT+LOGO+k"); empty when it has no key
    // the notation names (the user then picks one in the desktop's dialog).
    // The desktop uses it only for a shortcut it has no key for yet.
    static QString preferredTrigger(const ShortcutConfiguration &configuration);

    // `portal` must outlive the feed.
    DesktopShortcutFeed(PortalGlobalShortcuts &portal, Listener listener);

    void start(const ShortcutConfiguration &dictation, const ShortcutConfiguration &translate);
    // Stops passing events on; the binding stays.
    void stop();
    // New configurations: bound again (in a new session) when they differ.
    void update(const ShortcutConfiguration &dictation, const ShortcutConfiguration &translate);
    void setCancelWanted(bool wanted);

    bool isServing() const { return m_running && m_portal.state() == PortalGlobalShortcuts::State::bound; }

private:
    std::optional<DesktopShortcut> passed(const QString &id) const;
    void bindFor(const ShortcutConfiguration &dictation, const ShortcutConfiguration &translate);
    void applyCancel();

    PortalGlobalShortcuts &m_portal;
    Listener m_listener;
    bool m_running = false;
    bool m_cancelWanted = false;
    bool m_cancelReady = false;
};
