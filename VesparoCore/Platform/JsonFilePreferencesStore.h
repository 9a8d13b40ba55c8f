#pragma once

#include "Platform/PreferencesStore.h"

#include <QElapsedTimer>
#include <QHash>
#include <QTimer>

#include <chrono>

// The preferences store kept as a typed JSON file (by default
// AppPaths::preferencesFile()). Each key maps to {"type": ..., "value": ...}
// so that booleans, integers, reals, strings and data stay apart.
//
// The file is read once when the store is made. A value is stored in memory
// at once; the file follows, rewritten atomically with mode 0600 inside a
// 0700 folder: the first change at once, further changes at most once per
// `minimumWriteInterval`, and always on flush(), when the application quits
// (QCoreApplication::aboutToQuit) and when the store is destroyed.
//
// Bytes that do not parse are moved aside ("preferences.json.corrupt-<time>")
// and the run starts from defaults. A file that exists but cannot be opened
// or read (or set aside) is left untouched: the run uses defaults in memory
// and never writes over it. So is anything that is not a regular file of a
// sane size (a FIFO, a device, a folder): it is never read, so it cannot
// stall the start. notice() tells the user which happened.
//
// Lives on the thread that made it (the main thread); the delayed write
// needs that thread's event loop.
class JsonFilePreferencesStore : public PreferencesStore {
public:
    static constexpr std::chrono::milliseconds defaultWriteInterval{250};

    JsonFilePreferencesStore();
    explicit JsonFilePreferencesStore(const QString &filePath,
                                      std::chrono::milliseconds minimumWriteInterval = defaultWriteInterval);
    ~JsonFilePreferencesStore() override;

    JsonFilePreferencesStore(const JsonFilePreferencesStore &) = delete;
    JsonFilePreferencesStore &operator=(const JsonFilePreferencesStore &) = delete;

    std::optional<PreferenceValue> value(const QString &key) const override;
    void setValue(const QString &key, const PreferenceValue &value) override;

    // Writes pending changes now. Does nothing when there are none or when
    // the file is kept read-only for this run.
    void flush();

    QString filePath() const { return m_filePath; }
    // False when the last write could not reach the disk, or when a change
    // was kept in memory only because the file could not be read.
    bool lastWriteSucceeded() const { return m_lastWriteSucceeded; }
    // Why the file is left alone for this run: the system's reason why it
    // could not be read (or, when it did not parse, set aside). Empty when
    // it was read or set aside, or was missing. While not empty, nothing is
    // written to the file.
    QString readFailure() const { return m_readFailure; }
    // Where the bytes that did not parse were kept; empty when none were.
    QString setAsidePath() const { return m_setAsidePath; }
    // What the user is told about the file this run: what was kept where, or
    // why it is left alone. Nothing when it was read, or was missing.
    std::optional<QString> notice() const;

    // The largest preferences file that is read.
    static constexpr qint64 maximumFileBytes = 16LL * 1024 * 1024;

    static QByteArray encode(const QHash<QString, PreferenceValue> &values);
    // Nothing when the bytes are not a preferences document. Entries of an
    // unknown type are skipped.
    static std::optional<QHash<QString, PreferenceValue>> decode(const QByteArray &bytes);

private:
    void load();
    bool save() const;

    QString m_filePath;
    QHash<QString, PreferenceValue> m_values;
    std::chrono::milliseconds m_minimumWriteInterval;
    QTimer m_writeTimer;
    QElapsedTimer m_sinceLastWrite;
    bool m_dirty = false;
    bool m_lastWriteSucceeded = true;
    QString m_readFailure;
    QString m_setAsidePath;
};
