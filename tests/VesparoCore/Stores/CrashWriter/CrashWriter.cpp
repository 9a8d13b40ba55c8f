// Writes groups of rows into a local database, one transaction per group, and
// reports each commit on standard output. The store tests kill it with
// SIGKILL and then check what the database kept.
//
//   quilvo-store-crash-writer hold <database> <groups>
//       commits <groups> groups, then writes a large group inside a
//       transaction that never ends, prints "holding" and waits.
//   quilvo-store-crash-writer loop <database>
//       commits groups until it is killed, printing "committed <n>" after each.
//   quilvo-store-crash-writer stores
//       adds history entries and notes through the stores on the default
//       database (XDG_DATA_HOME) until it is killed, printing
//       "history <id>" or "note <id>" after each one the store reports saved.

#include "Persistence/LocalDatabase.h"
#include "Common/SharedObjectScope.h"
#include "Stores/NoteStore.h"
#include "Stores/TranscriptHistoryStore.h"
#include "Platform/UuidText.h"

#include <QJsonObject>

#include <cstdio>
#include <unistd.h>

namespace {

struct Row {
    int group = 0;
    int index = 0;
    QString filler;

    QJsonObject toJson() const { return {{"group", group}, {"index", index}, {"filler", filler}}; }
    static Row fromJson(const QJsonValue &value)
    {
        return {value["group"].toInt(), value["index"].toInt(), value["filler"].toString()};
    }
};

QUuid rowId(int group, int index)
{
    return QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1%2")
                                 .arg(group, 6, 10, QLatin1Char('0'))
                                 .arg(index, 6, 10, QLatin1Char('0')));
}

void writeGroup(LocalDatabase &db, int group, int rows, int fillerSize)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int index = 0; index < rows; ++index) {
        const Row row{group, index, QString(fillerSize, QLatin1Char('a' + index % 26))};
        db.put(row, QStringLiteral("history"), rowId(group, index), now, now, QStringLiteral("group %1").arg(group));
    }
}

void report(const char *line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int writeThroughStores()
{
    SharedObjectScope sharedObjects;
    TranscriptHistoryStore history;
    NoteStore notes;
    if (!history.lastError().isNull() || !notes.lastError().isNull())
        return 1;
    for (int n = 0;; ++n) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QUuid id = QUuid::createUuid();
        const QString words = QStringLiteral("take %1 with a few words of text to make it a realistic length").arg(n);
        if (history.add(words, now, id))
            report(("history " + uuidText(id)).toUtf8().constData());
        const QUuid note = notes.create(QStringLiteral("Note %1").arg(n), words, now);
        if (!notes.hasUnsavedChanges())
            report(("note " + uuidText(note)).toUtf8().constData());
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && QByteArray(argv[1]) == "stores")
        return writeThroughStores();
    if (argc < 3)
        return 2;
    const QString mode = QString::fromLocal8Bit(argv[1]);
    try {
        LocalDatabase db(QString::fromLocal8Bit(argv[2]));
        if (mode == QLatin1String("hold") && argc == 4) {
            const int groups = QByteArray(argv[3]).toInt();
            for (int group = 0; group < groups; ++group)
                db.transaction([&] { writeGroup(db, group, 10, 100); });
            // A tiny page cache makes SQLite spill the open transaction's
            // pages into the journal before the commit that never comes.
            db.execute("PRAGMA cache_size=2");
            db.transaction([&] {
                writeGroup(db, groups, 400, 2000);
                report("holding");
                for (;;)
                    ::pause();
            });
            return 1;
        }
        if (mode == QLatin1String("loop")) {
            for (int group = 0;; ++group) {
                db.transaction([&] { writeGroup(db, group, 20, 300); });
                report(QByteArray("committed ").append(QByteArray::number(group)).constData());
            }
        }
    } catch (const PersistenceFailure &failure) {
        std::fprintf(stderr, "Quilvo: %s\n", failure.what());
        return 1;
    }
    return 2;
}
