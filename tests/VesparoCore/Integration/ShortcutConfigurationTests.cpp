/*
 * Pins down how a shortcut is represented, stored, compared and recorded. Expected values are
 * written out as literals, so a changed id format, mask or title fails here even when encoding and
 * decoding still agree with each other. The preset accessors serve as the reference: their fields
 * are checked first, and the JSON, equality and modifier-recording tests then compare against
 * them. Key events go in through one small helper, and the recorded configuration that comes back
 * is checked field by field or against a preset.
 */
#include "Integration/ShortcutConfiguration.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <gtest/gtest.h>

namespace {

using Trigger = ShortcutConfiguration::TriggerType;

// One expected preset. The reference member binds to the accessor's own object, so the checks run
// on the preset itself and not on a copy.
struct PresetRow {
    const ShortcutConfiguration &preset;
    // Trigger name, key codes joined by commas, and the decimal mask, with hyphens between them:
    // codes 58 and 61 with mask 524288 give "modifierOnly-58,61-524288".
    const char *id;
    Trigger trigger;
    QList<qint64> keyCodes;
    // Masks of several modifiers are sums of single bits: Right Option + Shift is 524288 + 131072
    // = 655360.
    quint64 mask;
    const char *title;
    const char *icon;
    // Differs from the stored title where Option, Command and Control become Alt, Super and Ctrl
    // and the bracketed symbol goes. The Fn title keeps its symbol.
    const char *shownTitle;
};

// Gives UTF-8 that gtest prints readably and compares by content with the string literals, symbols
// included.
std::string text(const QString &s)
{
    return s.toStdString();
}

// The last member stays false in every event these tests build.
ShortcutKeyEvent event(ShortcutKeyEvent::Type type, qint64 code, quint64 flags)
{
    return ShortcutKeyEvent{type, code, flags, false};
}

} // namespace

TEST(ShortcutConfiguration, PresetsHoldTheirCodesMasksTitlesAndIds)
{
    const PresetRow rows[] = {
        {ShortcutConfiguration::bothOption(), "modifierOnly-58,61-524288", Trigger::modifierOnly, {58, 61}, 524288,
         "Both Option Keys (⌥)", "option", "Both Alt Keys"},
        {ShortcutConfiguration::rightOption(), "modifierOnly-61-524288", Trigger::modifierOnly, {61}, 524288,
         "Right Option (⌥)", "option", "Right Alt"},
        {ShortcutConfiguration::leftOption(), "modifierOnly-58-524288", Trigger::modifierOnly, {58}, 524288,
         "Left Option (⌥)", "option", "Left Alt"},
        {ShortcutConfiguration::rightCommand(), "modifierOnly-54-1048576", Trigger::modifierOnly, {54}, 1048576,
         "Right Command (⌘)", "command", "Right Super"},
        {ShortcutConfiguration::rightControl(), "modifierOnly-62-262144", Trigger::modifierOnly, {62}, 262144,
         "Right Control (⌃)", "control", "Right Ctrl"},
        {ShortcutConfiguration::leftControl(), "modifierOnly-59-262144", Trigger::modifierOnly, {59}, 262144,
         "Left Control (⌃)", "control", "Left Ctrl"},
        {ShortcutConfiguration::fnGlobe(), "modifierOnly-63-8388608", Trigger::modifierOnly, {63}, 8388608,
         "Fn / Globe Key (🌐)", "globe", "Fn / Globe Key (🌐)"},
        {ShortcutConfiguration::f5Key(), "keyPress-96-0", Trigger::keyPress, {96}, 0, "F5 (Dictation Key)", "mic",
         "F5 (Dictation Key)"},
        {ShortcutConfiguration::f8Key(), "keyPress-100-0", Trigger::keyPress, {100}, 0, "F8 Key", "keyboard",
         "F8 Key"},
        {ShortcutConfiguration::rightOptionShift(), "modifierOnly-61-655360", Trigger::modifierOnly, {61}, 655360,
         "Right Option + Shift", "option", "Right Alt + Shift"},
        {ShortcutConfiguration::leftCommand(), "modifierOnly-55-1048576", Trigger::modifierOnly, {55}, 1048576,
         "Left Command (⌘)", "command", "Left Super"},
        {ShortcutConfiguration::leftShift(), "modifierOnly-56-131072", Trigger::modifierOnly, {56}, 131072,
         "Left Shift (⇧)", "shift", "Left Shift"},
        {ShortcutConfiguration::rightShift(), "modifierOnly-60-131072", Trigger::modifierOnly, {60}, 131072,
         "Right Shift (⇧)", "shift", "Right Shift"},
    };
    for (const PresetRow &row : rows) {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(text(row.preset.id()), row.id);
        EXPECT_EQ(row.preset.triggerType, row.trigger);
        EXPECT_EQ(row.preset.keyCodes, row.keyCodes);
        EXPECT_EQ(row.preset.requiredModifiers, row.mask);
        EXPECT_EQ(text(row.preset.displayTitle), row.title);
        EXPECT_EQ(text(row.preset.iconName), row.icon);
        EXPECT_EQ(text(row.preset.shownTitle()), row.shownTitle);

        // Every configuration survives its JSON form, id included.
        const std::optional<ShortcutConfiguration> decoded = ShortcutConfiguration::fromJson(row.preset.toJson());
        // Has to be an ASSERT, because the next lines dereference the optional. A failure ends the
        // whole test, so later rows go unchecked.
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, row.preset);
        EXPECT_EQ(decoded->id(), row.preset.id());
        // Equal values must hash equally, or a QSet could hold the same configuration twice. The
        // decoded object is a separate one, so this also shows that the hash depends on content.
        EXPECT_EQ(qHash(*decoded), qHash(row.preset));
    }
}

TEST(ShortcutConfiguration, PickerListsNinePresetsAndLinuxLeavesOutFn)
{
    const QList<ShortcutConfiguration> &all = ShortcutConfiguration::allPresets();
    const QList<ShortcutConfiguration> expected{
        ShortcutConfiguration::bothOption(),   ShortcutConfiguration::rightOption(),
        ShortcutConfiguration::leftOption(),   ShortcutConfiguration::rightCommand(),
        ShortcutConfiguration::rightControl(), ShortcutConfiguration::leftControl(),
        ShortcutConfiguration::fnGlobe(),      ShortcutConfiguration::f5Key(),
        ShortcutConfiguration::f8Key()};
    // List equality is positional, so this fixes the picker's order as well as its contents.
    EXPECT_EQ(all, expected);
    EXPECT_FALSE(all.contains(ShortcutConfiguration::rightOptionShift()));

    QList<ShortcutConfiguration> offered = expected;
    // Index 6 is fnGlobe, counting from zero. A change to the order of the expected list must
    // change this index too.
    offered.removeAt(6);
    EXPECT_EQ(ShortcutConfiguration::linuxPickerPresets(), offered);
}

TEST(ShortcutConfiguration, EqualityAndHashingSeeEveryFieldButIdsOnlyTheKeys)
{
    ShortcutConfiguration retitled = ShortcutConfiguration::rightOption();
    retitled.displayTitle = QStringLiteral("My Alt");
    EXPECT_NE(retitled, ShortcutConfiguration::rightOption());
    // The id is built from trigger, key codes and mask only, so a new title leaves it at
    // "modifierOnly-61-524288".
    EXPECT_EQ(retitled.id(), ShortcutConfiguration::rightOption().id());

    // A set of configurations tells them apart by all five fields.
    ShortcutConfiguration otherIcon = ShortcutConfiguration::rightOption();
    otherIcon.iconName = QStringLiteral("keyboard");
    ShortcutConfiguration reordered = ShortcutConfiguration::bothOption();
    // The same two keys in another order make a different configuration, since the code lists are
    // compared in order.
    reordered.keyCodes = {61, 58};
    const QSet<ShortcutConfiguration> set{ShortcutConfiguration::rightOption(), retitled, otherIcon,
                                          ShortcutConfiguration::bothOption(), reordered,
                                          ShortcutConfiguration::rightOption()};
    // Six entries go in and rightOption is there twice, which leaves five.
    EXPECT_EQ(set.size(), 5);
    EXPECT_EQ(std::hash<ShortcutConfiguration>{}(retitled), qHash(retitled));
}

TEST(ShortcutConfiguration, DecodingNeedsAllFiveMembers)
{
    const QJsonObject complete =
        QJsonDocument::fromJson(ShortcutConfiguration::f5Key().toJson()).object();
    // Also guards the loop below: a failed parse would give an empty object, and the loop would
    // then pass without checking anything.
    ASSERT_EQ(complete.size(), 5);
    for (const QString &member : complete.keys()) {
        // A fresh copy each round, so exactly one member is missing at a time.
        QJsonObject partial = complete;
        partial.remove(member);
        EXPECT_FALSE(ShortcutConfiguration::fromJson(QJsonDocument(partial).toJson())) << text(member);
    }
    QJsonObject wrongType = complete;
    // Replaces the string with a number. Decoding must refuse it and not fall back to an empty
    // icon name.
    wrongType.insert(QStringLiteral("iconName"), 7);
    EXPECT_FALSE(ShortcutConfiguration::fromJson(QJsonDocument(wrongType).toJson()));
}

TEST(ShortcutConfiguration, RecordsModifierKeysAsTheirConfigurations)
{
    using Type = ShortcutKeyEvent::Type;
    // The pointers are used long after this statement, so the accessors must return references to
    // lasting objects, not temporaries.
    const std::pair<qint64, const ShortcutConfiguration *> modifiers[] = {
        {54, &ShortcutConfiguration::rightCommand()}, {55, &ShortcutConfiguration::leftCommand()},
        {56, &ShortcutConfiguration::leftShift()},    {58, &ShortcutConfiguration::leftOption()},
        {59, &ShortcutConfiguration::leftControl()},  {60, &ShortcutConfiguration::rightShift()},
        {61, &ShortcutConfiguration::rightOption()},  {62, &ShortcutConfiguration::rightControl()},
        {63, &ShortcutConfiguration::fnGlobe()},
    };
    for (const auto &[code, expected] : modifiers) {
        // Down or up does not matter.
        for (const quint64 flags : {quint64(0), quint64(0x1E0000)}) {
            const auto recorded = ShortcutConfiguration::from(event(Type::flagsChanged, code, flags));
            ASSERT_TRUE(recorded) << code;
            EXPECT_EQ(*recorded, *expected) << code;
        }
    }
    EXPECT_FALSE(ShortcutConfiguration::from(event(Type::flagsChanged, 57, 0x10000))) << "Caps Lock";
    // Code 0 is the A key, which is no modifier.
    EXPECT_FALSE(ShortcutConfiguration::from(event(Type::flagsChanged, 0, 0)));
    EXPECT_FALSE(ShortcutConfiguration::from(event(Type::keyUp, 40, 0x100000))) << "a key-up records nothing";
}

TEST(ShortcutConfiguration, RecordsKeyDownsWithTheModifiersHeld)
{
    using Type = ShortcutKeyEvent::Type;
    struct Row {
        qint64 code;
        quint64 flags;
        const char *title;
        // The flags reduced to the bits that are kept: 0x100000 + 0x20000 = 1179648, while 0x10000
        // alone leaves 0. The Fn bit 0x800000 is kept although the title shows no symbol for it.
        quint64 mask;
        // "command" when the reduced mask is not zero, "keyboard" otherwise, so Escape with just
        // Caps Lock on gets "keyboard".
        const char *icon;
        const char *shownTitle;
    };
    const Row rows[] = {
        {40, 0x100000 | 0x20000, "⇧ ⌘ K", 1179648, "command", "Shift+Super+K"},
        {10, 0, "Key 10", 0, "keyboard", "Key 10"},
        {96, 0x800000, "F5", 8388608, "command", "F5"},
        // Every symbol in its fixed order; Caps Lock and other bits are dropped.
        {49, 0x40000 | 0x80000 | 0x20000 | 0x100000 | 0x10000 | 0x1, "⌃ ⌥ ⇧ ⌘ Space", 0x1E0000, "command",
         "Ctrl+Alt+Shift+Super+Space"},
        {53, 0x10000, "Escape", 0, "keyboard", "Escape"},
        {1061, 0x80000, "⌥ Key 1061", 0x80000, "command", "Alt+Key 1061"},
    };
    for (const Row &row : rows) {
        const auto recorded = ShortcutConfiguration::from(event(Type::keyDown, row.code, row.flags));
        ASSERT_TRUE(recorded) << row.title;
        EXPECT_EQ(recorded->triggerType, Trigger::keyPress);
        EXPECT_EQ(recorded->keyCodes, QList<qint64>{row.code});
        EXPECT_EQ(text(recorded->displayTitle), row.title);
        EXPECT_EQ(recorded->requiredModifiers, row.mask) << row.title;
        EXPECT_EQ(text(recorded->iconName), row.icon);
        EXPECT_EQ(text(recorded->shownTitle()), row.shownTitle);
    }
}

TEST(ShortcutConfiguration, NamesTheSixtyEightKeysAndNumbersTheRest)
{
    const std::pair<quint16, const char *> named[] = {
        {0, "A"},      {1, "S"},       {2, "D"},      {3, "F"},      {4, "H"},           {5, "G"},
        {6, "Z"},      {7, "X"},       {8, "C"},      {9, "V"},      {11, "B"},          {12, "Q"},
        {13, "W"},     {14, "E"},      {15, "R"},     {16, "Y"},     {17, "T"},          {18, "1"},
        {19, "2"},     {20, "3"},      {21, "4"},     {22, "6"},     {23, "5"},          {24, "="},
        {25, "9"},     {26, "7"},      {27, "-"},     {28, "8"},     {29, "0"},          {30, "]"},
        {31, "O"},     {32, "U"},      {33, "["},     {34, "I"},     {35, "P"},          {36, "Return"},
        {37, "L"},     {38, "J"},      {39, "'"},     {40, "K"},     {41, ";"},          {42, "\\"},
        {43, ","},     {44, "/"},      {45, "N"},     {46, "M"},     {47, "."},          {48, "Tab"},
        {49, "Space"}, {50, "`"},      {51, "Delete"}, {53, "Escape"}, {96, "F5"},       {97, "F6"},
        {98, "F7"},    {99, "F3"},     {100, "F8"},   {101, "F9"},   {103, "F11"},       {109, "F10"},
        {111, "F12"},  {118, "F4"},    {120, "F2"},   {122, "F1"},   {123, "Left Arrow"}, {124, "Right Arrow"},
        {125, "Down Arrow"}, {126, "Up Arrow"},
    };
    ASSERT_EQ(std::size(named), 68u);
    QSet<quint16> namedCodes;
    for (const auto &[code, name] : named) {
        EXPECT_EQ(text(ShortcutConfiguration::keyDisplayName(code)), name) << code;
        namedCodes.insert(code);
    }
    // The counter is wider than the key code on purpose: a 16-bit one would wrap from 65535 to 0
    // and the loop would never end.
    for (quint32 code = 0; code <= 0xFFFF; ++code) {
        if (!namedCodes.contains(quint16(code))) {
            // ASSERT stops at the first mismatch, where EXPECT could report up to 65468 of them.
            ASSERT_EQ(ShortcutConfiguration::keyDisplayName(quint16(code)), QStringLiteral("Key %1").arg(code));
        }
    }
    EXPECT_EQ(text(ShortcutConfiguration::keyDisplayName(200)), "Key 200");
}
