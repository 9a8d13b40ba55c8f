#pragma once

#include "Platform/PreferencesStore.h"

#include <QHash>
#include <QList>

// A preferences store held in memory that records every write, for tests.
class InMemoryPreferencesStore : public PreferencesStore {
public:
    struct Write {
        QString key;
        PreferenceValue value;
        bool operator==(const Write &) const = default;
    };

    std::optional<PreferenceValue> value(const QString &key) const override;
    void setValue(const QString &key, const PreferenceValue &value) override;

    // Puts a value in place without recording it as a write.
    void seed(const QString &key, const PreferenceValue &value) { m_values.insert(key, value); }
    bool contains(const QString &key) const { return m_values.contains(key); }

    const QList<Write> &writes() const { return m_writes; }
    // The keys written, in order, repeats included.
    QStringList writtenKeys() const;
    void clearWrites() { m_writes.clear(); }

private:
    QHash<QString, PreferenceValue> m_values;
    QList<Write> m_writes;
};
