#include "ShortcutConfiguration.h"

#include "Localization/LocalizedStrings.h"

#include <QHash>
#include <QHashFunctions>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <utility>

namespace {

using Trigger = ShortcutConfiguration::TriggerType;

ShortcutConfiguration modifierOnly(qint64 code, quint64 mask, const char *title, const char *icon)
{
    return {Trigger::modifierOnly, {code}, mask, QString::fromUtf8(title), QString::fromUtf8(icon)};
}

ShortcutConfiguration keyPress(qint64 code, const char *title, const char *icon)
{
    return {Trigger::keyPress, {code}, 0, QString::fromUtf8(title), QString::fromUtf8(icon)};
}

// A JSON number that holds a whole value within the range of qint64.
std::optional<qint64> wholeJsonNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    if (!std::isfinite(d) || std::floor(d) != d || d < -9.2e18 || d > 9.2e18)
        return std::nullopt;
    return value.toInteger(qint64(d));
}

} // namespace

QString ShortcutConfiguration::triggerTypeRawValue(TriggerType type)
{
    return type == TriggerType::keyPress ? QStringLiteral("keyPress") : QStringLiteral("modifierOnly");
}

std::optional<ShortcutConfiguration::TriggerType> ShortcutConfiguration::triggerTypeFromRawValue(const QString &raw)
{
    if (raw == QLatin1String("modifierOnly"))
        return TriggerType::modifierOnly;
    if (raw == QLatin1String("keyPress"))
        return TriggerType::keyPress;
    return std::nullopt;
}

QString ShortcutConfiguration::id() const
{
    QStringList codes;
    for (const qint64 code : keyCodes)
        codes.append(QString::number(code));
    return triggerTypeRawValue(triggerType) + QLatin1Char('-') + codes.join(QLatin1Char(',')) + QLatin1Char('-')
        + QString::number(requiredModifiers);
}

QByteArray ShortcutConfiguration::toJson() const
{
    QJsonArray codes;
    for (const qint64 code : keyCodes)
        codes.append(code);
    const QJsonObject object{
        {QStringLiteral("triggerType"), triggerTypeRawValue(triggerType)},
        {QStringLiteral("keyCodes"), codes},
        {QStringLiteral("requiredModifiers"), qint64(requiredModifiers)},
        {QStringLiteral("displayTitle"), displayTitle},
        {QStringLiteral("iconName"), iconName},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<ShortcutConfiguration> ShortcutConfiguration::fromJson(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();

    const QJsonValue trigger = object.value(QStringLiteral("triggerType"));
    const QJsonValue codes = object.value(QStringLiteral("keyCodes"));
    const QJsonValue modifiers = object.value(QStringLiteral("requiredModifiers"));
    const QJsonValue title = object.value(QStringLiteral("displayTitle"));
    const QJsonValue icon = object.value(QStringLiteral("iconName"));
    if (!trigger.isString() || !codes.isArray() || !title.isString() || !icon.isString())
        return std::nullopt;

    ShortcutConfiguration result;
    const std::optional<TriggerType> type = triggerTypeFromRawValue(trigger.toString());
    if (!type)
        return std::nullopt;
    result.triggerType = *type;
    for (const QJsonValue &code : codes.toArray()) {
        const std::optional<qint64> n = wholeJsonNumber(code);
        if (!n)
            return std::nullopt;
        result.keyCodes.append(*n);
    }
    const std::optional<qint64> mask = wholeJsonNumber(modifiers);
    if (!mask || *mask < 0)
        return std::nullopt;
    result.requiredModifiers = quint64(*mask);
    result.displayTitle = title.toString();
    result.iconName = icon.toString();
    return result;
}

QString ShortcutConfiguration::shownTitle() const
{
    return LocalizedStrings::linuxWording(displayTitle);
}

const ShortcutConfiguration &ShortcutConfiguration::bothOption()
{
    static const ShortcutConfiguration preset{Trigger::modifierOnly,
                                              {ShortcutKeyCodes::leftOption, ShortcutKeyCodes::rightOption},
                                              ModifierFlags::option,
                                              QStringLiteral("Both Option Keys (⌥)"),
                                              QStringLiteral("option")};
    return preset;
}

const ShortcutConfiguration &ShortcutConfiguration::rightOption()
{
    static const ShortcutConfiguration preset =
        modifierOnly(ShortcutKeyCodes::rightOption, ModifierFlags::option, "Right Option (⌥)", "option");
    return preset;
}

const ShortcutConfiguration &ShortcutConfiguration::rightOptionShift()
{
    static const ShortcutConfiguration preset = modifierOnly(
        ShortcutKeyCodes::rightOption, ModifierFlags::option | ModifierFlags::shift, "Right Option + Shift", "option");
    return preset;
}

const ShortcutConfiguration &ShortcutConfiguration::leftOption()
{
    static const ShortcutConfiguration preset =
        modifierOnly(ShortcutKeyCodes::leftOption, ModifierFlags::option, "Left Option (⌥)", "option");
    return preset;
}

const ShortcutConfiguration &ShortcutConfiguration::rightCommand()
{
    static const ShortcutConfiguration preset =
        modifierOnly(ShortcutKeyCodes::rightCommand, ModifierFlags::command, "Right Command (⌘)", "command");
    return preset;
}

const ShortcutConfiguration &ShortcutConfiguration::rightControl()
{
    static const ShortcutConfiguration preset =
        modifierOnly(ShortcutKeyCodes::rightControl, ModifierFlags::control, "Right Control (⌃)", "control");
    return preset;
}

const ShortcutConfiguration &ShortcutConfiguration::leftControl()
{
    static const ShortcutConfiguration preset =
        modifierOnly(ShortcutKeyCodes::leftControl, ModifierFlags::control, "Left Control (⌃)", "control");
    return preset;
}

const ShortcutConfiguration &ShortcutConfiguration::fnGlobe()
{
    static const ShortcutConfiguration preset =
        modifierOnly(ShortcutKeyCodes::function, ModifierFlags::function, "Fn / Globe Key (🌐)", "globe");
    return preset;
}

const ShortcutConfiguration &ShortcutConfiguration::f5Key()
{
    static const ShortcutConfiguration preset = keyPress(ShortcutKeyCodes::f5, "F5 (Dictation Key)", "mic");
    return preset;
}

const ShortcutConfiguration &ShortcutConfiguration::f8Key()
{
    static const ShortcutConfiguration preset = keyPress(ShortcutKeyCodes::f8, "F8 Key", "keyboard");
    return preset;
}

const QList<ShortcutConfiguration> &ShortcutConfiguration::allPresets()
{
    static const QList<ShortcutConfiguration> presets{bothOption(),   rightOption(), leftOption(),
                                                      rightCommand(), rightControl(), leftControl(),
                                                      fnGlobe(),      f5Key(),        f8Key()};
    return presets;
}

const QList<ShortcutConfiguration> &ShortcutConfiguration::linuxPickerPresets()
{
    static const QList<ShortcutConfiguration> presets = [] {
        QList<ShortcutConfiguration> offered = allPresets();
        offered.removeAll(fnGlobe());
        return offered;
    }();
    return presets;
}

const ShortcutConfiguration &ShortcutConfiguration::leftCommand()
{
    static const ShortcutConfiguration custom =
        modifierOnly(ShortcutKeyCodes::leftCommand, ModifierFlags::command, "Left Command (⌘)", "command");
    return custom;
}

const ShortcutConfiguration &ShortcutConfiguration::leftShift()
{
    static const ShortcutConfiguration custom =
        modifierOnly(ShortcutKeyCodes::leftShift, ModifierFlags::shift, "Left Shift (⇧)", "shift");
    return custom;
}

const ShortcutConfiguration &ShortcutConfiguration::rightShift()
{
    static const ShortcutConfiguration custom =
        modifierOnly(ShortcutKeyCodes::rightShift, ModifierFlags::shift, "Right Shift (⇧)", "shift");
    return custom;
}

std::optional<ShortcutConfiguration> ShortcutConfiguration::from(const ShortcutKeyEvent &event)
{
    switch (event.type) {
    case ShortcutKeyEvent::Type::flagsChanged:
        switch (event.keyCode) {
        case ShortcutKeyCodes::rightCommand:
            return rightCommand();
        case ShortcutKeyCodes::leftOption:
            return leftOption();
        case ShortcutKeyCodes::leftControl:
            return leftControl();
        case ShortcutKeyCodes::rightOption:
            return rightOption();
        case ShortcutKeyCodes::rightControl:
            return rightControl();
        case ShortcutKeyCodes::function:
            return fnGlobe();
        case ShortcutKeyCodes::leftCommand:
            return leftCommand();
        case ShortcutKeyCodes::leftShift:
            return leftShift();
        case ShortcutKeyCodes::rightShift:
            return rightShift();
        default:
            return std::nullopt;
        }
    case ShortcutKeyEvent::Type::keyDown: {
        QString title;
        if (event.flags & ModifierFlags::control)
            title += QStringLiteral("⌃ ");
        if (event.flags & ModifierFlags::option)
            title += QStringLiteral("⌥ ");
        if (event.flags & ModifierFlags::shift)
            title += QStringLiteral("⇧ ");
        if (event.flags & ModifierFlags::command)
            title += QStringLiteral("⌘ ");
        // Codes outside 0...65535 cannot be named; they read "Key <code>" like
        // any other unnamed code.
        title += event.keyCode >= 0 && event.keyCode <= 0xFFFF ? keyDisplayName(quint16(event.keyCode))
                                                                 : QStringLiteral("Key %1").arg(event.keyCode);
        const quint64 mask = event.flags
            & (ModifierFlags::shift | ModifierFlags::control | ModifierFlags::option | ModifierFlags::command
               | ModifierFlags::function);
        return ShortcutConfiguration{Trigger::keyPress, {event.keyCode}, mask, title.trimmed(),
                                     mask != 0 ? QStringLiteral("command") : QStringLiteral("keyboard")};
    }
    case ShortcutKeyEvent::Type::keyUp:
        break;
    }
    return std::nullopt;
}

QString ShortcutConfiguration::keyDisplayName(quint16 keyCode)
{
    static const QHash<quint16, QString> names = [] {
        static const std::pair<quint16, const char *> table[] = {
            {0, "A"},         {1, "S"},         {2, "D"},           {3, "F"},           {4, "H"},
            {5, "G"},         {6, "Z"},         {7, "X"},           {8, "C"},           {9, "V"},
            {11, "B"},        {12, "Q"},        {13, "W"},          {14, "E"},          {15, "R"},
            {16, "Y"},        {17, "T"},        {18, "1"},          {19, "2"},          {20, "3"},
            {21, "4"},        {22, "6"},        {23, "5"},          {24, "="},          {25, "9"},
            {26, "7"},        {27, "-"},        {28, "8"},          {29, "0"},          {30, "]"},
            {31, "O"},        {32, "U"},        {33, "["},          {34, "I"},          {35, "P"},
            {36, "Return"},   {37, "L"},        {38, "J"},          {39, "'"},          {40, "K"},
            {41, ";"},        {42, "\\"},       {43, ","},          {44, "/"},          {45, "N"},
            {46, "M"},        {47, "."},        {48, "Tab"},        {49, "Space"},      {50, "`"},
            {51, "Delete"},   {53, "Escape"},   {96, "F5"},         {97, "F6"},         {98, "F7"},
            {99, "F3"},       {100, "F8"},      {101, "F9"},        {103, "F11"},       {109, "F10"},
            {111, "F12"},     {118, "F4"},      {120, "F2"},        {122, "F1"},        {123, "Left Arrow"},
            {124, "Right Arrow"}, {125, "Down Arrow"}, {126, "Up Arrow"},
        };
        QHash<quint16, QString> built;
        for (const auto &[code, name] : table)
            built.insert(code, QString::fromUtf8(name));
        return built;
    }();
    return names.value(keyCode, QStringLiteral("Key %1").arg(keyCode));
}

size_t qHash(const ShortcutConfiguration &configuration, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, ShortcutConfiguration::triggerTypeRawValue(configuration.triggerType));
    seed = combine(seed, configuration.keyCodes.size());
    for (const qint64 code : configuration.keyCodes)
        seed = combine(seed, code);
    seed = combine(seed, configuration.requiredModifiers);
    seed = combine(seed, configuration.displayTitle);
    seed = combine(seed, configuration.iconName);
    return seed;
}
