#pragma once

#include "Platform/ShortcutKeyEvent.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// A global shortcut as the settings keep it: the trigger kind, the key codes,
// the required modifier mask, a title and an icon name. Stored as a JSON
// object with exactly the members "triggerType", "keyCodes",
// "requiredModifiers", "displayTitle" and "iconName". Key codes and modifier
// bits keep their stored numbering on Linux (see ShortcutKeyEvent.h); only
// the title shown to the user changes its words (shownTitle()).
// A plain value: copy it across threads freely; the presets are built once.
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

    // The title with the Linux names of the keys ("Right Alt", "Ctrl+Alt+K").
    QString shownTitle() const;

    static const ShortcutConfiguration &bothOption();
    static const ShortcutConfiguration &rightOption();
    static const ShortcutConfiguration &rightOptionShift();
    static const ShortcutConfiguration &leftOption();
    static const ShortcutConfiguration &rightCommand();
    static const ShortcutConfiguration &rightControl();
    static const ShortcutConfiguration &leftControl();
    static const ShortcutConfiguration &fnGlobe();
    static const ShortcutConfiguration &f5Key();
    static const ShortcutConfiguration &f8Key();
    // The nine picker presets in their order (rightOptionShift is not one).
    static const QList<ShortcutConfiguration> &allPresets();
    // What a picker offers on Linux: allPresets() without fnGlobe, since no
    // Linux keyboard event reports that key.
    static const QList<ShortcutConfiguration> &linuxPickerPresets();

    // Modifier keys that can be recorded but are no preset.
    static const ShortcutConfiguration &leftCommand();
    static const ShortcutConfiguration &leftShift();
    static const ShortcutConfiguration &rightShift();

    // A recorded shortcut: a modifier key's flagsChanged event gives its
    // modifier-only configuration (nothing for Caps Lock and keys without
    // one), a key-down a key-press configuration with the modifiers held,
    // anything else nothing.
    static std::optional<ShortcutConfiguration> from(const ShortcutKeyEvent &event);

    // The key's name on a US layout ("K", "Space", "F5"), "Key <code>" for
    // codes without one.
    static QString keyDisplayName(quint16 keyCode);
};

size_t qHash(const ShortcutConfiguration &configuration, size_t seed = 0) noexcept;

template <>
struct std::hash<ShortcutConfiguration> {
    size_t operator()(const ShortcutConfiguration &configuration) const noexcept { return qHash(configuration); }
};
