#pragma once

#include "PersistenceFailure.h"
#include "Platform/UuidText.h"

#include <QByteArray>
#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>

struct sqlite3;

// An open that failed for a reason that can pass while the program runs (a
// full disk, a lock held too long, a file or folder the user can still make
// accessible). Nothing was changed; StorePersistence opens again at the next
// use instead of giving up for the run.
class RetryableOpenFailure : public PersistenceFailure {
public:
    using PersistenceFailure::PersistenceFailure;
};

// A record that the stores keep as a JSON document: it encodes itself and
// decodes from a JSON value, throwing a PersistenceFailure when it cannot.
template <typename T>
concept JsonRecord = requires(const T &record, const QJsonValue &value) {
    { record.toJson() } -> std::convertible_to<QJsonValue>;
    { T::fromJson(value) } -> std::same_as<T>;
};

// One connection to the local document database: JSON documents addressed by
// collection and id. Every operation is synchronous and throws a
// PersistenceFailure when it fails. Collection names, ids and search texts are
// always bound as parameters, never written into SQL text.
//
// Opening changes nothing at the location before it knows what is there. A
// folder, a device or anything else that is not a regular file is left alone
// and reported. An SQLite file of another program (not marked with our
// application id, and holding tables other than ours) is left alone and
// reported; the application id in the file's header decides before SQLite
// reads anything else. A file that SQLite cannot read as a database, or that
// fails SQLite's quick check (run unless another connection of this process
// has the file open), is renamed beside
// itself ("<name>.corrupt-<UTC time>", its "-wal" and "-shm" companions
// with it) and a new, empty database is made in its place; setAsideNotice()
// then says so. When the new database cannot be made (no free inodes, a
// quota), the damaged file is put back and the open fails as one that can
// pass. A damaged file that another connection of this process still
// has open is only reported. Failures that can pass (a full disk, a lock,
// access) are a RetryableOpenFailure.
class LocalDatabase {
public:
    // Opens (creating when missing) the folder, the file and the schema.
    explicit LocalDatabase(const QString &url);
    ~LocalDatabase();
    LocalDatabase(const LocalDatabase &) = delete;
    LocalDatabase &operator=(const LocalDatabase &) = delete;

    // The database every store of the running application uses. Touches no file.
    static QString defaultURL();

    QString url() const { return m_url; }

    // Where the damaged file this open set aside was kept; empty when none was.
    QString setAsidePath() const { return m_setAsidePath; }
    // What to tell the user about the file set aside: what was kept where.
    std::optional<QString> setAsideNotice() const;
    // While set, called with setAsideNotice() by every open of this process
    // that sets a damaged file aside (also a store's open again after a full
    // disk), on the thread of that open, before the open returns; an empty
    // one removes it. Calls and changes are serialised.
    static void setSetAsideListener(std::function<void(const QString &notice)> listener);

    // Marks a database file as ours ("Qlvo"); a file with another id is
    // never opened for writing.
    static constexpr std::int32_t applicationId = 0x516C766F;

    // Case- and diacritic-insensitive form of a search text or query.
    static QString fold(const QString &text);

    // Database columns count seconds from 1970; payloads count from 2001.
    static double columnSeconds(const QDateTime &time);
    static double payloadSeconds(const QDateTime &time);
    static QDateTime fromPayloadSeconds(double seconds);


    // Inserts the document or replaces the one with the same collection and id.
    template <JsonRecord T>
    void put(const T &value, const QString &collection, const QUuid &id,
             const QDateTime &created, const QDateTime &updated, const QString &search)
    {
        putPayload(encode(value), collection, id, columnSeconds(created), columnSeconds(updated), search);
    }

    // One page of a collection, filtered by the query (empty: everything).
    // Notes come pinned first; then newest update first, then id.
    template <JsonRecord T>
    QList<T> load(const QString &collection, const QString &query = {},
                  std::int64_t limit = std::numeric_limits<std::int64_t>::max(), std::int64_t offset = 0)
    {
        QList<T> records;
        loadPayloads(collection, query, limit, offset, [&records](const QString &, const QByteArray &payload) {
            if (payload.isEmpty())
                throw PersistenceFailure(unreadableItemMessage());
            records.append(decode<T>(payload));
        });
        return records;
    }

    // The same page without the documents that cannot be read (an empty
    // payload, one that does not decode): their ids are added to
    // `unreadable`, and the page is that much shorter. Fails only when the
    // page itself cannot be read.
    template <JsonRecord T>
    QList<T> loadReadable(const QString &collection, const QString &query, std::int64_t limit, std::int64_t offset,
                          QStringList &unreadable)
    {
        QList<T> records;
        loadPayloads(collection, query, limit, offset,
                     [&records, &unreadable](const QString &id, const QByteArray &payload) {
                         try {
                             if (payload.isEmpty())
                                 throw PersistenceFailure(unreadableItemMessage());
                             records.append(decode<T>(payload));
                         } catch (const PersistenceFailure &) {
                             unreadable.append(id);
                         }
                     });
        return records;
    }

    template <JsonRecord T>
    std::optional<T> item(const QString &collection, const QUuid &id)
    {
        const std::optional<QByteArray> payload = itemPayload(collection, id);
        if (!payload)
            return std::nullopt;
        return decode<T>(*payload);
    }

    std::int64_t count(const QString &collection, const QString &query = {});
    // The ids of a whole collection, read from the keys alone (no payload is
    // decoded). Throws when they cannot all be read, or one is not a UUID.
    QSet<QUuid> ids(const QString &collection);
    bool contains(const QString &collection, const QUuid &id);
    // With an id deletes that document; without one, the whole collection.
    void remove(const QString &collection, const std::optional<QUuid> &id = std::nullopt);
    void removeCreatedBefore(const QString &collection, const QDateTime &date);
    void checkpoint();
    // Runs one fixed SQL text that returns no rows.
    void execute(const char *sql);

    // Runs the body inside one immediate transaction; a body that throws is
    // rolled back and its error passed on.
    template <typename Body>
    auto transaction(Body &&body) -> std::invoke_result_t<Body &>
    {
        using Result = std::invoke_result_t<Body &>;
        begin();
        if constexpr (std::is_void_v<Result>) {
            runInTransaction([&] { body(); });
            commit();
        } else {
            std::optional<Result> result;
            runInTransaction([&] { result.emplace(body()); });
            commit();
            return std::move(*result);
        }
    }

    // Imports an older JSON file (an array of records) once, in one
    // transaction, and records that the collection is migrated. The older file
    // is never changed; a 0600 backup copy is kept beside it.
    template <JsonRecord T>
    void migrate(const QString &from, const QString &collection, const std::function<void(const T &)> &insert)
    {
        const QString key = migrationKey(collection);
        if (isMigrated(key))
            return;
        if (legacyFileIsMissing(from)) {
            markMigration(key);
            return;
        }
        QList<T> records;
        try {
            records = decodeList<T>(readLegacyFile(from));
        } catch (...) {
            throw PersistenceFailure(unreadableLegacyMessage());
        }
        backUpLegacyFile(from);
        transaction([&] {
            for (const T &record : records)
                insert(record);
            markMigration(key);
        });
    }

    template <JsonRecord T>
    static QByteArray encode(const T &value)
    {
        const QJsonValue json = value.toJson();
        if (json.isObject())
            return QJsonDocument(json.toObject()).toJson(QJsonDocument::Compact);
        if (json.isArray())
            return QJsonDocument(json.toArray()).toJson(QJsonDocument::Compact);
        throw PersistenceFailure(QStringLiteral("The item could not be encoded."));
    }

    template <JsonRecord T>
    static T decode(const QByteArray &payload)
    {
        return T::fromJson(parseJson(payload));
    }

    template <JsonRecord T>
    static QList<T> decodeList(const QByteArray &bytes)
    {
        const QJsonValue json = parseJson(bytes);
        if (!json.isArray())
            throw PersistenceFailure(QStringLiteral("The data is not a list of items."));
        QList<T> records;
        for (const QJsonValue &element : json.toArray())
            records.append(T::fromJson(element));
        return records;
    }

    // Throws the decoder's error when the bytes are not one JSON value.
    static QJsonValue parseJson(const QByteArray &bytes);

private:
    enum class Found { ours, foreign, damaged };
    void open();
    // What the file at the location is, read through a connection that
    // cannot write; `checked` skips SQLite's quick check (the file is open
    // here already, and was checked then).
    Found inspect(bool checked, std::int32_t &foundId) const;
    // Renames the damaged file and its companions aside; true when done.
    bool setAside(QString &reason);
    // Undoes setAside() after the new database could not be made, removing
    // what was made of it (the file and its rollback journal only when this
    // open made them).
    void putBack(bool madeNewFile, bool madeRollbackJournal);
    void connect(bool markAsOurs);
    void restrictSidecars();
    void putPayload(const QByteArray &payload, const QString &collection, const QUuid &id,
                    double created, double updated, const QString &search);
    // Each row's id and payload (empty when SQLite holds no bytes).
    void loadPayloads(const QString &collection, const QString &query, std::int64_t limit,
                      std::int64_t offset, const std::function<void(const QString &, const QByteArray &)> &row);
    static QString unreadableItemMessage();
    std::optional<QByteArray> itemPayload(const QString &collection, const QUuid &id);
    void begin();
    void runInTransaction(const std::function<void()> &body);
    void commit();
    void rollback();

    static QString migrationKey(const QString &collection);
    static QString unreadableLegacyMessage();
    bool isMigrated(const QString &key);
    void markMigration(const QString &key);
    // True only when nothing is there; throws the unreadable-file failure when
    // it cannot be told (a folder on the way that cannot be searched), so a
    // file that is there is never marked as migrated unread.
    static bool legacyFileIsMissing(const QString &from);
    QByteArray readLegacyFile(const QString &from);
    void backUpLegacyFile(const QString &from);

    QString m_url;
    sqlite3 *m_connection = nullptr;
    QString m_setAsidePath;
    // The open file's device and inode, for this process's count of open connections.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> m_file;
};
