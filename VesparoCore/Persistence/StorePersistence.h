#pragma once

#include "LocalDatabase.h"
#include "PersistenceFailure.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

// A store's handle on the local database: its collection, the location of its
// older JSON file, its open connection, and the failure that made it unusable.
// A failure, once recorded, stays for the whole run. An open that failed for
// a reason that can pass (RetryableOpenFailure: a full disk, a lock, access)
// is not recorded: the next use opens again, and runs the store's import
// first once it succeeds.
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
    // The recorded failure, else the last open's while there is no database.
    std::optional<QString> failure() const { return m_failure ? m_failure : m_openFailure; }

    // Marks the store unusable for the rest of the run. The first failure is kept.
    void recordFailure(const QString &message);

    // The open database, or the store's failure ("Local storage is
    // unavailable." when there is no database and no failure) thrown. After
    // an open that can be retried, opens again (a RetryableOpenFailure when
    // that fails too) and imports the older file before anything else.
    LocalDatabase &usableDatabase() const;

    // Imports the older file once, now or at the first use that opens the
    // database. A failure of the import is recorded (the store stays
    // unusable) and thrown, as is an open failure.
    template <JsonRecord T>
    void migrateLegacy(const std::function<void(LocalDatabase &, const T &)> &insert)
    {
        m_migration = [legacy = m_legacyURL, collection = m_collection, insert](LocalDatabase &db) {
            db.migrate<T>(legacy, collection, [&db, &insert](const T &record) { insert(db, record); });
        };
        usableDatabase();
    }

    // Removes the older file and then its backup, where present.
    void removeLegacyCopies();

    QString backupURL() const { return m_legacyURL + QStringLiteral(".migration-backup"); }

private:
    void open() const;

    QString m_legacyURL;
    QString m_databaseURL;
    QString m_collection;
    mutable std::unique_ptr<LocalDatabase> m_database;
    mutable std::optional<QString> m_failure;
    // The last open's failure while it can still pass.
    mutable std::optional<QString> m_openFailure;
    // The import still to run on the database.
    mutable std::function<void(LocalDatabase &)> m_migration;
};
