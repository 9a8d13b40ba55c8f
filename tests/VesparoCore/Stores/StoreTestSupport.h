#pragma once

// Helpers shared by the store tests: file modes, a raw SQLite connection that
// looks at the file behind the store's back, and a small record type.

#include "Persistence/LocalDatabase.h"
#include "Persistence/PersistenceFailure.h"
#include "Platform/UuidText.h"
#include "QtPrinters.h"

#include <QFile>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QUuid>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <optional>
#include <ostream>

// What the stores tell the user when a file cannot be read, saved or changed.
inline const QString kUnreadable = QStringLiteral(
    "An existing data file is unreadable. It has been preserved; restore a backup before saving new items.");
inline const QString kNotSaved =
    QStringLiteral("Your changes could not be saved. They remain in the editor; retry or export them.");
inline const QString kNotDeleted = QStringLiteral("The item could not be deleted. Please try again.");

// A zone with daylight saving, so calendar days are not all 24 hours long.
inline const QTimeZone kBerlin("Europe/Berlin");

inline unsigned modeOf(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

inline void setMode(const QString &path, unsigned mode)
{
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The message of the PersistenceFailure the call throws; empty when it throws nothing.
template <typename F>
QString failureOf(F &&call)
{
    try {
        call();
    } catch (const PersistenceFailure &failure) {
        return failure.message();
    }
    return {};
}

// A second connection on the same file, for checking what was really stored.
class RawDatabase {
public:
    explicit RawDatabase(const QString &path)
    {
        sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(m_db, 2500);
    }
    ~RawDatabase() { sqlite3_close_v2(m_db); }

    bool exec(const char *sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

    // The rows of a query, each column as text ("NULL" for null), joined by "|".
    QStringList rows(const char *sql, const QStringList &textParameters = {})
    {
        QStringList result;
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sqlite3_errmsg(m_db);
            return result;
        }
        for (int i = 0; i < textParameters.size(); ++i) {
            const QByteArray utf8 = textParameters[i].toUtf8();
            sqlite3_bind_text(statement, i + 1, utf8.constData(), -1, SQLITE_TRANSIENT);
        }
        while (sqlite3_step(statement) == SQLITE_ROW) {
            QStringList columns;
            for (int c = 0; c < sqlite3_column_count(statement); ++c) {
                if (sqlite3_column_type(statement, c) == SQLITE_NULL) {
                    columns << QStringLiteral("NULL");
                } else {
                    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, c));
                    columns << QString::fromUtf8(text, sqlite3_column_bytes(statement, c));
                }
            }
            result << columns.join(QLatin1Char('|'));
        }
        sqlite3_finalize(statement);
        return result;
    }

private:
    sqlite3 *m_db = nullptr;
};

// A record as a store would keep it: a text, an optional pin and a date.
struct SampleRecord {
    QUuid id;
    QString text;
    std::optional<bool> isPinned;
    QDateTime when = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);

    QJsonObject toJson() const
    {
        QJsonObject object{{"id", uuidText(id)},
                           {"text", text},
                           {"when", LocalDatabase::payloadSeconds(when)}};
        if (isPinned)
            object.insert("isPinned", *isPinned);
        return object;
    }

    static SampleRecord fromJson(const QJsonValue &value)
    {
        const QJsonObject object = value.toObject();
        if (!value.isObject() || !object.value("text").isString() || !object.value("id").isString())
            throw PersistenceFailure(QStringLiteral("sample record is missing a key"));
        SampleRecord record;
        record.id = QUuid::fromString(object.value("id").toString());
        record.text = object.value("text").toString();
        if (object.contains("isPinned"))
            record.isPinned = object.value("isPinned").toBool();
        record.when = LocalDatabase::fromPayloadSeconds(object.value("when").toDouble());
        return record;
    }
};

// A trigger added from a second connection that makes every INSERT (also an
// upsert) or DELETE of one collection fail, until dropRefusals().
inline void refuse(const QString &databasePath, const char *operation, const char *collection)
{
    const char *row = QByteArray(operation) == "DELETE" ? "old" : "new";
    const QByteArray sql = QByteArray("CREATE TRIGGER refuse_") + operation + "_" + collection + " BEFORE " + operation
                           + " ON documents WHEN " + row + ".collection='" + collection
                           + "' BEGIN SELECT RAISE(ABORT, 'refused'); END";
    RawDatabase raw(databasePath);
    ASSERT_TRUE(raw.exec(sql.constData())) << sql.constData();
}

inline void dropRefusals(const QString &databasePath)
{
    RawDatabase raw(databasePath);
    for (const QString &name : raw.rows("SELECT name FROM sqlite_master WHERE type='trigger'"))
        ASSERT_TRUE(raw.exec(("DROP TRIGGER " + name.toUtf8()).constData()));
}

// Puts a row into `collection` that no store can decode (`payload` is its
// SQL, e.g. "X''"), newer than every other, from a second connection.
inline void putUnreadableRow(const QString &databasePath, const char *collection, const char *id, const char *payload)
{
    const QByteArray sql = QByteArray("INSERT INTO documents VALUES('") + collection + "','" + id + "'," + payload
                           + ",9e9,9e9,'')";
    RawDatabase raw(databasePath);
    ASSERT_TRUE(raw.exec(sql.constData())) << sql.constData();
}

// An instant written as ISO 8601 with its offset ("2025-03-05T09:41:00Z").
inline QDateTime instant(const char *text)
{
    const QDateTime parsed = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs);
    EXPECT_TRUE(parsed.isValid()) << text;
    return parsed.toUTC();
}

inline QUuid fixedId(int n)
{
    return QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}
