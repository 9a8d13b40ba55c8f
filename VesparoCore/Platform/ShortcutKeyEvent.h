#pragma once

#include <QtGlobal>

// The modifier-flag bits that shortcuts store and the press logic reads. They
// keep their stored values on every platform; the keyboard layer builds them
// from the modifier keys held.
namespace ModifierFlags {
inline constexpr quint64 capsLock = 0x10000;
inline constexpr quint64 shift = 0x20000;
inline constexpr quint64 control = 0x40000;
inline constexpr quint64 option = 0x80000;   // Alt on Linux
inline constexpr quint64 command = 0x100000; // Super on Linux
inline constexpr quint64 function = 0x800000;
} // namespace ModifierFlags

// The stored key codes that the shortcut logic names. The keyboard layer
// translates Linux key codes into this numbering.
namespace ShortcutKeyCodes {
inline constexpr qint64 escape = 53;
inline constexpr qint64 rightCommand = 54;
inline constexpr qint64 leftCommand = 55;
inline constexpr qint64 leftShift = 56;
inline constexpr qint64 capsLock = 57;
inline constexpr qint64 leftOption = 58;
inline constexpr qint64 leftControl = 59;
inline constexpr qint64 rightShift = 60;
inline constexpr qint64 rightOption = 61;
inline constexpr qint64 rightControl = 62;
inline constexpr qint64 function = 63;
inline constexpr qint64 f5 = 96;
inline constexpr qint64 f8 = 100;
} // namespace ShortcutKeyCodes

// One keyboard event as the shortcut code sees it: a modifier key changing
// (flagsChanged, whether it went down or up is read from the flags), or an
// ordinary key going down or up. Made by the keyboard layer from X11, evdev
// or Qt events; it is a transient value and is never logged or stored.
struct ShortcutKeyEvent {
    enum class Type { keyDown, keyUp, flagsChanged };

    Type type = Type::keyDown;
    qint64 keyCode = 0;
    quint64 flags = 0;     // the modifiers held once the event took effect
    bool isRepeat = false; // key-down of a key that was already down
    // The layout makes this modifier key AltGr (ISO_Level3_Shift or
    // Mode_switch): held with another key it types a character.
    bool isAltGr = false;

    bool operator==(const ShortcutKeyEvent &) const = default;
};
