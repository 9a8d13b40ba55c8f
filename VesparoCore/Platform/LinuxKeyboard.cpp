#include "LinuxKeyboard.h"

#include <QHash>

#include <linux/input-event-codes.h>

namespace {

const QHash<int, qint64> &codeTable()
{
    static const QHash<int, qint64> table{
        // Letters
        {KEY_A, 0}, {KEY_S, 1}, {KEY_D, 2}, {KEY_F, 3}, {KEY_H, 4}, {KEY_G, 5}, {KEY_Z, 6}, {KEY_X, 7},
        {KEY_C, 8}, {KEY_V, 9}, {KEY_B, 11}, {KEY_Q, 12}, {KEY_W, 13}, {KEY_E, 14}, {KEY_R, 15},
        {KEY_Y, 16}, {KEY_T, 17}, {KEY_O, 31}, {KEY_U, 32}, {KEY_I, 34}, {KEY_P, 35}, {KEY_L, 37},
        {KEY_J, 38}, {KEY_K, 40}, {KEY_N, 45}, {KEY_M, 46},
        // Digits and punctuation
        {KEY_1, 18}, {KEY_2, 19}, {KEY_3, 20}, {KEY_4, 21}, {KEY_6, 22}, {KEY_5, 23}, {KEY_EQUAL, 24},
        {KEY_9, 25}, {KEY_7, 26}, {KEY_MINUS, 27}, {KEY_8, 28}, {KEY_0, 29}, {KEY_RIGHTBRACE, 30},
        {KEY_LEFTBRACE, 33}, {KEY_APOSTROPHE, 39}, {KEY_SEMICOLON, 41}, {KEY_BACKSLASH, 42},
        {KEY_COMMA, 43}, {KEY_SLASH, 44}, {KEY_DOT, 47}, {KEY_GRAVE, 50}, {KEY_102ND, 10},
        // Editing and navigation
        {KEY_ENTER, 36}, {KEY_TAB, 48}, {KEY_SPACE, 49}, {KEY_BACKSPACE, 51}, {KEY_ESC, 53},
        {KEY_INSERT, 114}, {KEY_HOME, 115}, {KEY_PAGEUP, 116}, {KEY_DELETE, 117}, {KEY_END, 119},
        {KEY_PAGEDOWN, 121}, {KEY_LEFT, 123}, {KEY_RIGHT, 124}, {KEY_DOWN, 125}, {KEY_UP, 126},
        {KEY_COMPOSE, 110},
        // Modifiers: Super is Command, Alt is Option (right Alt also where the
        // layout makes it AltGr).
        {KEY_RIGHTMETA, 54}, {KEY_LEFTMETA, 55}, {KEY_LEFTSHIFT, 56}, {KEY_CAPSLOCK, 57},
        {KEY_LEFTALT, 58}, {KEY_LEFTCTRL, 59}, {KEY_RIGHTSHIFT, 60}, {KEY_RIGHTALT, 61},
        {KEY_RIGHTCTRL, 62}, {KEY_FN, 63},
        // Function keys
        {KEY_F1, 122}, {KEY_F2, 120}, {KEY_F3, 99}, {KEY_F4, 118}, {KEY_F5, 96}, {KEY_F6, 97},
        {KEY_F7, 98}, {KEY_F8, 100}, {KEY_F9, 101}, {KEY_F10, 109}, {KEY_F11, 103}, {KEY_F12, 111},
        {KEY_F13, 105}, {KEY_F14, 107}, {KEY_F15, 113}, {KEY_F16, 106}, {KEY_F17, 64}, {KEY_F18, 79},
        {KEY_F19, 80}, {KEY_F20, 90},
        // Keypad
        {KEY_KPDOT, 65}, {KEY_KPASTERISK, 67}, {KEY_KPPLUS, 69}, {KEY_NUMLOCK, 71}, {KEY_KPSLASH, 75},
        {KEY_KPENTER, 76}, {KEY_KPMINUS, 78}, {KEY_KPEQUAL, 81}, {KEY_KP0, 82}, {KEY_KP1, 83},
        {KEY_KP2, 84}, {KEY_KP3, 85}, {KEY_KP4, 86}, {KEY_KP5, 87}, {KEY_KP6, 88}, {KEY_KP7, 89},
        {KEY_KP8, 91}, {KEY_KP9, 92},
        // Volume keys
        {KEY_VOLUMEUP, 72}, {KEY_VOLUMEDOWN, 73}, {KEY_MUTE, 74},
        // Japanese keyboards
        {KEY_YEN, 93}, {KEY_RO, 94}, {KEY_KPJPCOMMA, 95},
    };
    return table;
}

} // namespace

namespace LinuxKeyCodes {

std::optional<qint64> shortcutKeyCode(int linuxCode)
{
    const auto found = codeTable().constFind(linuxCode);
    if (found == codeTable().constEnd())
        return std::nullopt;
    return *found;
}

qint64 shortcutKeyCodeOrUnnamed(int linuxCode)
{
    return shortcutKeyCode(linuxCode).value_or(unnamedKeyBase + linuxCode);
}

quint64 modifierFlag(int linuxCode)
{
    switch (linuxCode) {
    case KEY_LEFTSHIFT:
    case KEY_RIGHTSHIFT:
        return ModifierFlags::shift;
    case KEY_LEFTCTRL:
    case KEY_RIGHTCTRL:
        return ModifierFlags::control;
    case KEY_LEFTALT:
    case KEY_RIGHTALT:
        return ModifierFlags::option;
    case KEY_LEFTMETA:
    case KEY_RIGHTMETA:
        return ModifierFlags::command;
    case KEY_CAPSLOCK:
        return ModifierFlags::capsLock;
    case KEY_FN:
        return ModifierFlags::function;
    default:
        return 0;
    }
}

} // namespace LinuxKeyCodes

std::optional<ShortcutKeyEvent> KeyboardStateTracker::translate(int linuxCode, bool down, bool isRepeat)
{
    const bool wasDown = m_down.contains(linuxCode);
    if (!down && !wasDown)
        return std::nullopt;
    const bool repeat = down && (isRepeat || wasDown);
    const bool isModifier = LinuxKeyCodes::modifierFlag(linuxCode) != 0;
    // A held modifier reports nothing more until it is released.
    if (repeat && isModifier)
        return std::nullopt;

    if (down)
        m_down.insert(linuxCode);
    else
        m_down.remove(linuxCode);
    m_flags = 0;
    for (const int held : std::as_const(m_down))
        m_flags |= LinuxKeyCodes::modifierFlag(held);

    ShortcutKeyEvent event;
    event.keyCode = LinuxKeyCodes::shortcutKeyCodeOrUnnamed(linuxCode);
    event.flags = m_flags;
    if (isModifier)
        event.type = ShortcutKeyEvent::Type::flagsChanged;
    else
        event.type = down ? ShortcutKeyEvent::Type::keyDown : ShortcutKeyEvent::Type::keyUp;
    event.isRepeat = repeat;
    return event;
}

void KeyboardStateTracker::reset()
{
    m_down.clear();
    m_flags = 0;
}
