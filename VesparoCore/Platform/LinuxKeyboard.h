#pragma once

#include "ShortcutKeyEvent.h"

#include <QSet>

#include <optional>

// The keyboard layer's translation of Linux key codes (the evdev numbering;
// an X11 keycode is the evdev code + 8) into the stored shortcut key codes,
// which follow the ANSI-layout numbering the presets and saved shortcuts use.
namespace LinuxKeyCodes {

// Keys the table does not name get this base plus their Linux code, so they
// still count as "another key" and can be recorded, without colliding with a
// named code (those are all below 128).
inline constexpr qint64 unnamedKeyBase = 1000;

// The shortcut key code of a Linux key, or nothing when the table has none.
std::optional<qint64> shortcutKeyCode(int linuxCode);
// The same, with unnamedKeyBase + code for keys the table has none for.
qint64 shortcutKeyCodeOrUnnamed(int linuxCode);
// The modifier bit a held key contributes (shift, control, option = Alt,
// command = Super, Caps Lock, function), 0 for ordinary keys.
quint64 modifierFlag(int linuxCode);

// The X11 keycode offset: X11 keycode = Linux code + 8.
inline constexpr int x11KeycodeOffset = 8;

} // namespace LinuxKeyCodes

// Turns a stream of (Linux key code, down) into ShortcutKeyEvents: modifier
// keys become flagsChanged events, other keys keyDown/keyUp; the flags are
// built from the modifier keys held (so right Alt is Option whatever the
// layout makes of it), and a key-down of a key already down is a repeat.
// One tracker per stream of physical events; not thread-safe. It keeps only
// which keys are down, nothing of what was typed.
class KeyboardStateTracker {
public:
    // Nothing for a release of a key that was not down (seen as down before
    // the tracker started, or a duplicate).
    std::optional<ShortcutKeyEvent> translate(int linuxCode, bool down, bool isRepeat = false);

    quint64 flags() const { return m_flags; }
    void reset();

private:
    QSet<int> m_down;
    quint64 m_flags = 0;
};
