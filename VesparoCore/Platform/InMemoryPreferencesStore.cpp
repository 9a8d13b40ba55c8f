/*
 * Keeps preferences in a hash for lookup, while setValue also appends to a separate log, so a key
 * written twice has one current value but two entries in writtenKeys.
 */
#include "InMemoryPreferencesStore.h"

std::optional<PreferenceValue> InMemoryPreferencesStore::value(const QString &key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    return *it;
}

void InMemoryPreferencesStore::setValue(const QString &key, const PreferenceValue &value)
{
    m_values.insert(key, value);
    m_writes.append(Write{key, value});
}

QStringList InMemoryPreferencesStore::writtenKeys() const
{
    QStringList keys;
    keys.reserve(m_writes.size());
    for (const Write &w : m_writes)
        keys.append(w.key);
    return keys;
}
