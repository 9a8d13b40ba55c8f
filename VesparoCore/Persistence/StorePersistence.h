#pragma once

#include "LocalDatabase.h"
#include "PersistenceFailure.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

// A store's handle on the local database: its collection, the location of its
// older JSON file, its open connection, and the failure that made it unusable.
// A failure, once recorded, stays for the whole run.
class StorePersistence {
public:
    // With no file location the database is the default one and the older
    // file lies beside it under `legacyName`; with one, the older file is that
    // location and the database is the same path with ".sqlite3" appended.
    // Never throws: an open failure is kept in failure().
    StorePersistence(const QString &collection, const QString &legacyName, const QString &fileURL = {});
    StorePersistence(const StorePersistence &) = delete;
    StorePersistence &operator=(const StorePersistence &) = delete;

    static QString unavailableMessage();

    QString legacyURL() const { return m_legacyURL; }
    QString databaseURL() const { return m_databaseURL; }
    QString collection() const { return m_collection; }
    LocalDatabase *database() const { return m_database.get(); }
    std::optional<QString> failure() const { return m_failure; }

    // Marks the store unusable for the rest of the run. The first failure is kept.
    void recordFailure(const QString &message);

    // The open database, or the store's failure ("Local storage is
    // unavailable." when there is no database and no failure) thrown.
    LocalDatabase &usableDatabase() const;

    // Imports the older file once. A failure is recorded (the store stays
    // unusable) and thrown.
    template <JsonRecord T>
    void migrateLegacy(const std::function<void(LocalDatabase &, const T &)> &insert)
    {
        try {
            LocalDatabase &db = usableDatabase();
            db.migrate<T>(m_legacyURL, m_collection, [&db, &insert](const T &record) { insert(db, record); });
        } catch (const PersistenceFailure &failure) {
            recordFailure(failure.message());
            throw;
        }
    }

    // Removes the older file and then its backup, where present.
    void removeLegacyCopies();

    QString backupURL() const { return m_legacyURL + QStringLiteral(".migration-backup"); }

private:
    QString m_legacyURL;
    QString m_databaseURL;
    QString m_collection;
    std::unique_ptr<LocalDatabase> m_database;
    std::optional<QString> m_failure;
};
