#pragma once

#include "AppStyleEntry.h"
#include "Persistence/StorePersistence.h"
#include "Persistence/UnreadableDocuments.h"
#include "Writing/LocalWritingStyle.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// The writing style remembered for each application the user dictates into,
// kept in the "app_styles" collection of the local database. Applications
// are matched by bundle identifier, trimmed and ignoring case, against the
// published list (newest first; the first match wins).
//
// Main thread only. Failures are published in lastError and reported as
// false. A store whose database could not be opened, or whose older file
// could not be imported, stays empty and fails every write with that text
// (an open that failed for a reason that can pass is tried again). A stored
// style that cannot be read is left out of the list, which lastError then
// says; each one is named on the log once, and resetAll() deletes it too.
class AppStyleStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<AppStyleEntry> entries READ entries NOTIFY entriesChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY lastErrorChanged)

public:
    using Clock = std::function<QDateTime()>;

    static constexpr const char *collectionName = "app_styles";
    static constexpr const char *legacyFileName = "app-styles.json";

    // No file location: the default database with the older "app-styles.json"
    // beside it. Never throws.
    explicit AppStyleStore(const QString &fileURL = {}, QObject *parent = nullptr);

    QList<AppStyleEntry> entries() const { return m_entries; }
    // The text of the last failure, else the unreadable notice; a null
    // string when neither.
    QString lastError() const { return m_lastError; }

    // The remembered style; none for a blank or unknown identifier.
    std::optional<LocalWritingStyle> style(const QString &bundleIdentifier) const;
    // Records a new application with `style`; a known one only gets the new
    // name (unless blank) and a fresh update time. True when written.
    bool rememberIfAbsent(const QString &bundleIdentifier, const QString &appName, LocalWritingStyle style);
    bool set(const QString &bundleIdentifier, const QString &appName, LocalWritingStyle style);
    // True unless a deletion failed (an unknown application changes nothing).
    bool reset(const QString &bundleIdentifier);
    // Forgets every application, all in one transaction: a failure keeps
    // every row.
    bool resetAll();

    // The style an application gets by its kind: e-mail, messages, work chat,
    // notes and AI tools have their own; forms and the rest are plain.
    static LocalWritingStyle defaultStyle(const std::optional<QString> &bundleIdentifier,
                                          const std::optional<QString> &appName);

    // Stamps `updatedAt`; tests fix it.
    void setClock(Clock clock) { m_clock = std::move(clock); }

    StorePersistence &persistence() { return m_persistence; }

signals:
    void entriesChanged();
    void lastErrorChanged();

private:
    const AppStyleEntry *match(const QString &trimmedIdentifier) const;
    bool touch(const AppStyleEntry &entry, const QString &appName);
    bool persist(const AppStyleEntry &entry);
    // False when the reload failed; its text is then in lastError.
    bool reload();
    void setEntries(const QList<AppStyleEntry> &entries);
    void setLastError(const QString &message);

    StorePersistence m_persistence;
    UnreadableDocuments m_unreadable;
    QList<AppStyleEntry> m_entries;
    QString m_lastError;
    Clock m_clock;
};
