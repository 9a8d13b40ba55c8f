#include "Integration/ShortcutConfiguration.h"
#include "Platform/LinuxKeyboard.h"

#include <QSet>

#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

namespace {

using Type = ShortcutKeyEvent::Type;

ShortcutKeyEvent expected(Type type, qint64 code, quint64 flags, bool repeat = false)
{
    return {type, code, flags, repeat};
}

} // namespace

// Found by the test printer next to the type.
void PrintTo(const ShortcutKeyEvent &e, std::ostream *os);
void PrintTo(const ShortcutKeyEvent &e, std::ostream *os)
{
    *os << "{type " << int(e.type) << ", code " << e.keyCode << ", flags 0x" << std::hex << e.flags << std::dec
        << (e.isRepeat ? ", repeat}" : "}");
}

TEST(LinuxKeyCodes, EveryNamedKeyAndModifierHasItsLinuxKey)
{
    // Linux code, stored code, and the name shown for it.
    const std::tuple<int, qint64, const char *> table[] = {
        {KEY_A, 0, "A"},           {KEY_S, 1, "S"},          {KEY_D, 2, "D"},         {KEY_F, 3, "F"},
        {KEY_H, 4, "H"},           {KEY_G, 5, "G"},          {KEY_Z, 6, "Z"},         {KEY_X, 7, "X"},
        {KEY_C, 8, "C"},           {KEY_V, 9, "V"},          {KEY_B, 11, "B"},        {KEY_Q, 12, "Q"},
        {KEY_W, 13, "W"},          {KEY_E, 14, "E"},         {KEY_R, 15, "R"},        {KEY_Y, 16, "Y"},
        {KEY_T, 17, "T"},          {KEY_1, 18, "1"},         {KEY_2, 19, "2"},        {KEY_3, 20, "3"},
        {KEY_4, 21, "4"},          {KEY_6, 22, "6"},         {KEY_5, 23, "5"},        {KEY_EQUAL, 24, "="},
        {KEY_9, 25, "9"},          {KEY_7, 26, "7"},         {KEY_MINUS, 27, "-"},    {KEY_8, 28, "8"},
        {KEY_0, 29, "0"},          {KEY_RIGHTBRACE, 30, "]"}, {KEY_O, 31, "O"},       {KEY_U, 32, "U"},
        {KEY_LEFTBRACE, 33, "["},  {KEY_I, 34, "I"},         {KEY_P, 35, "P"},        {KEY_ENTER, 36, "Return"},
        {KEY_L, 37, "L"},          {KEY_J, 38, "J"},         {KEY_APOSTROPHE, 39, "'"}, {KEY_K, 40, "K"},
        {KEY_SEMICOLON, 41, ";"},  {KEY_BACKSLASH, 42, "\\"}, {KEY_COMMA, 43, ","},   {KEY_SLASH, 44, "/"},
        {KEY_N, 45, "N"},          {KEY_M, 46, "M"},         {KEY_DOT, 47, "."},      {KEY_TAB, 48, "Tab"},
        {KEY_SPACE, 49, "Space"},  {KEY_GRAVE, 50, "`"},     {KEY_BACKSPACE, 51, "Delete"},
        {KEY_ESC, 53, "Escape"},   {KEY_F5, 96, "F5"},       {KEY_F6, 97, "F6"},      {KEY_F7, 98, "F7"},
        {KEY_F3, 99, "F3"},        {KEY_F8, 100, "F8"},      {KEY_F9, 101, "F9"},     {KEY_F11, 103, "F11"},
        {KEY_F10, 109, "F10"},     {KEY_F12, 111, "F12"},    {KEY_F4, 118, "F4"},     {KEY_F2, 120, "F2"},
        {KEY_F1, 122, "F1"},       {KEY_LEFT, 123, "Left Arrow"}, {KEY_RIGHT, 124, "Right Arrow"},
        {KEY_DOWN, 125, "Down Arrow"}, {KEY_UP, 126, "Up Arrow"},
        // Modifiers: Super is Command, Alt is Option.
        {KEY_RIGHTMETA, 54, "Key 54"}, {KEY_LEFTMETA, 55, "Key 55"}, {KEY_LEFTSHIFT, 56, "Key 56"},
        {KEY_CAPSLOCK, 57, "Key 57"},  {KEY_LEFTALT, 58, "Key 58"},  {KEY_LEFTCTRL, 59, "Key 59"},
        {KEY_RIGHTSHIFT, 60, "Key 60"}, {KEY_RIGHTALT, 61, "Key 61"}, {KEY_RIGHTCTRL, 62, "Key 62"},
        {KEY_FN, 63, "Key 63"},
    };
    ASSERT_EQ(std::size(table), 78u) << "68 named keys and 10 modifiers";
    QSet<qint64> stored;
    for (const auto &[linuxCode, code, name] : table) {
        EXPECT_EQ(LinuxKeyCodes::shortcutKeyCode(linuxCode), code) << name;
        EXPECT_EQ(ShortcutConfiguration::keyDisplayName(quint16(code)).toStdString(), name);
        stored.insert(code);
    }
    EXPECT_EQ(stored.size(), 78) << "no two Linux keys share a stored code";

    const std::pair<int, quint64> modifiers[] = {
        {KEY_LEFTSHIFT, ModifierFlags::shift},   {KEY_RIGHTSHIFT, ModifierFlags::shift},
        {KEY_LEFTCTRL, ModifierFlags::control},  {KEY_RIGHTCTRL, ModifierFlags::control},
        {KEY_LEFTALT, ModifierFlags::option},    {KEY_RIGHTALT, ModifierFlags::option},
        {KEY_LEFTMETA, ModifierFlags::command},  {KEY_RIGHTMETA, ModifierFlags::command},
        {KEY_CAPSLOCK, ModifierFlags::capsLock}, {KEY_FN, ModifierFlags::function},
    };
    for (const auto &[linuxCode, bit] : modifiers)
        EXPECT_EQ(LinuxKeyCodes::modifierFlag(linuxCode), bit) << linuxCode;
    EXPECT_EQ(LinuxKeyCodes::modifierFlag(KEY_A), 0u);

    EXPECT_FALSE(LinuxKeyCodes::shortcutKeyCode(KEY_PROG1));
    EXPECT_EQ(LinuxKeyCodes::shortcutKeyCodeOrUnnamed(KEY_PROG1), 1000 + KEY_PROG1);
}

TEST(KeyboardStateTracker, FlagsComeFromTheModifierKeysHeld)
{
    KeyboardStateTracker tracker;
    const std::vector<std::tuple<int, bool, bool, std::optional<ShortcutKeyEvent>>> steps = {
        {KEY_RIGHTALT, true, false, expected(Type::flagsChanged, 61, ModifierFlags::option)},
        {KEY_RIGHTALT, true, true, std::nullopt}, // a held modifier does not repeat
        {KEY_LEFTSHIFT, true, false, expected(Type::flagsChanged, 56, ModifierFlags::option | ModifierFlags::shift)},
        {KEY_K, true, false, expected(Type::keyDown, 40, ModifierFlags::option | ModifierFlags::shift)},
        {KEY_K, true, false, expected(Type::keyDown, 40, ModifierFlags::option | ModifierFlags::shift, true)},
        {KEY_K, true, true, expected(Type::keyDown, 40, ModifierFlags::option | ModifierFlags::shift, true)},
        {KEY_LEFTALT, true, false, expected(Type::flagsChanged, 58, ModifierFlags::option | ModifierFlags::shift)},
        // One Alt released, the other still down: the option bit stays.
        {KEY_RIGHTALT, false, false, expected(Type::flagsChanged, 61, ModifierFlags::option | ModifierFlags::shift)},
        {KEY_LEFTALT, false, false, expected(Type::flagsChanged, 58, ModifierFlags::shift)},
        {KEY_K, false, false, expected(Type::keyUp, 40, ModifierFlags::shift)},
        {KEY_K, false, false, std::nullopt}, // a release of a key that is not down
        {KEY_LEFTSHIFT, false, false, expected(Type::flagsChanged, 56, 0)},
        {KEY_PROG1, true, false, expected(Type::keyDown, 1000 + KEY_PROG1, 0)},
        {KEY_F5, true, false, expected(Type::keyDown, 96, 0)},
    };
    for (const auto &[code, down, repeat, result] : steps)
        EXPECT_EQ(tracker.translate(code, down, repeat), result) << code << (down ? " down" : " up");
    tracker.reset();
    EXPECT_EQ(tracker.translate(KEY_F5, false), std::nullopt) << "reset forgets what was down";
}
