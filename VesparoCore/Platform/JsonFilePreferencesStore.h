#pragma once

#include "Platform/PreferencesStore.h"

#include <QHash>

// The preferences store kept as a typed JSON file (by default
// AppPaths::preferencesFile()). Each key maps to {"type": ..., "value": ...}
// so that booleans, integers, reals, strings and data stay apart. The file is
// read once when the store is made; every write rewrites it atomically with
// mode 0600 inside a 0700 folder.
class JsonFilePreferencesStore : public PreferencesStore {
public:
    JsonFilePreferencesStore();
    explicit JsonFilePreferencesStore(const QString &filePath);

    std::optional<PreferenceValue> value(const QString &key) const override;
    void setValue(const QString &key, const PreferenceValue &value) override;

    QString filePath() const { return m_filePath; }
    // False when the last write could not reach the disk.
    bool lastWriteSucceeded() const { return m_lastWriteSucceeded; }

    static QByteArray encode(const QHash<QString, PreferenceValue> &values);
    // Nothing when the bytes are not a preferences document. Entries of an
    // unknown type are skipped.
    static std::optional<QHash<QString, PreferenceValue>> decode(const QByteArray &bytes);

private:
    void load();
    bool save() const;

    QString m_filePath;
    QHash<QString, PreferenceValue> m_values;
    bool m_lastWriteSucceeded = true;
};
