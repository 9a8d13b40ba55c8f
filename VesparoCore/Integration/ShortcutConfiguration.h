#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// A global shortcut as the settings keep it: the trigger kind, the key codes,
// the required modifier mask, a title and an icon name. Stored as a JSON
// object with exactly the members "triggerType", "keyCodes",
// "requiredModifiers", "displayTitle" and "iconName". The keyboard subsystem
// owns its presets table and event handling; the settings only need the
// value, its JSON form and the three presets below.
struct ShortcutConfiguration {
    enum class TriggerType { modifierOnly, keyPress };

    TriggerType triggerType = TriggerType::modifierOnly;
    QList<qint64> keyCodes;
    quint64 requiredModifiers = 0;
    QString displayTitle;
    QString iconName;

    bool operator==(const ShortcutConfiguration &) const = default;

    static QString triggerTypeRawValue(TriggerType type);
    static std::optional<TriggerType> triggerTypeFromRawValue(const QString &raw);

    // e.g. "modifierOnly-61-524288".
    QString id() const;

    QByteArray toJson() const;
    // Nothing when a member is missing or of the wrong kind.
    static std::optional<ShortcutConfiguration> fromJson(const QByteArray &json);

    static const ShortcutConfiguration &rightOption();
    static const ShortcutConfiguration &rightOptionShift();
    static const ShortcutConfiguration &bothOption();
};
