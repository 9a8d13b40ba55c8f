#include "PreferencesStore.h"

std::optional<QString> PreferencesStore::string(const QString &key) const
{
    const std::optional<PreferenceValue> v = value(key);
    return v ? v->toString() : std::nullopt;
}

std::optional<QByteArray> PreferencesStore::data(const QString &key) const
{
    const std::optional<PreferenceValue> v = value(key);
    return v ? v->toData() : std::nullopt;
}

bool PreferencesStore::boolean(const QString &key) const
{
    const std::optional<PreferenceValue> v = value(key);
    return v && v->looseBool();
}
