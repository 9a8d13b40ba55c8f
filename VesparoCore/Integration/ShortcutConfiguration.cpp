#include "ShortcutConfiguration.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

constexpr quint64 optionMask = 0x80000;
constexpr quint64 shiftMask = 0x20000;

// A JSON number that holds a whole value within the range of qint64.
std::optional<qint64> wholeNumber(const QJsonValue &value)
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
        const std::optional<qint64> n = wholeNumber(code);
        if (!n)
            return std::nullopt;
        result.keyCodes.append(*n);
    }
    const std::optional<qint64> mask = wholeNumber(modifiers);
    if (!mask || *mask < 0)
        return std::nullopt;
    result.requiredModifiers = quint64(*mask);
    result.displayTitle = title.toString();
    result.iconName = icon.toString();
    return result;
}

const ShortcutConfiguration &ShortcutConfiguration::rightOption()
{
    static const ShortcutConfiguration preset{TriggerType::modifierOnly, {61}, optionMask,
                                              QStringLiteral("Right Option (⌥)"), QStringLiteral("option")};
    return preset;
}

const ShortcutConfiguration &ShortcutConfiguration::rightOptionShift()
{
    static const ShortcutConfiguration preset{TriggerType::modifierOnly, {61}, optionMask | shiftMask,
                                              QStringLiteral("Right Option + Shift"), QStringLiteral("option")};
    return preset;
}

const ShortcutConfiguration &ShortcutConfiguration::bothOption()
{
    static const ShortcutConfiguration preset{TriggerType::modifierOnly, {58, 61}, optionMask,
                                              QStringLiteral("Both Option Keys (⌥)"), QStringLiteral("option")};
    return preset;
}
