#pragma once

#include "Platform/LinuxKeyboard.h"
#include "ShortcutKeyEvent.h"

#include <Qt>

#include <optional>

class QKeyEvent;

// The keyboard layer for Qt's own key events (this application's windows,
// the shortcut recorder).
namespace QtKeyEvents {

// The Linux key code of a key event from the windowing system (its native
// scan code is the X11/xkb keycode), nothing for events without one
// (synthesised ones).
std::optional<int> linuxKeyCode(const QKeyEvent &event);
// Qt's modifiers as flag bits: Alt is option, Meta (Super) command.
quint64 modifierFlags(Qt::KeyboardModifiers modifiers);

} // namespace QtKeyEvents

// Turns the key presses and releases that reach this application's windows
// into ShortcutKeyEvents, tracking which keys are down like the global
// sources do. Key-downs also carry the modifiers Qt reports, so a modifier
// pressed before the translator saw it still counts. One translator per
// stream of events; not thread-safe.
class QtKeyEventTranslator {
public:
    // Nothing for other event types, events without a native scan code, a
    // modifier's auto-repeat and a release of a key not seen going down.
    std::optional<ShortcutKeyEvent> translate(const QKeyEvent &event);
    void reset() { m_tracker.reset(); }

private:
    KeyboardStateTracker m_tracker;
};
