/*
 * Each test starts a separate writer program, reads its progress from standard output, kills it
 * with SIGKILL and then opens the same files in this process. The lines read before the kill are
 * the yardstick: what the writer reported must be present after recovery, and no group may be
 * there in part. The writer has to be gone before the database is opened. Each test ends by
 * writing again or checking the files' integrity and permissions.
 */
#include "IsolatedFolders.h"
#include "StoreTestSupport.h"
#include "TestConfig.h"

#include "Persistence/LocalDatabase.h"
#include "Stores/NoteStore.h"
#include "Stores/TranscriptHistoryStore.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QMap>
#include <QProcess>

#include <csignal>

namespace {

// A writer killed with SIGKILL while a transaction is open (or committing)
// must leave a database that opens with every committed row and none of the
// uncommitted ones.
class CrashRecoveryTest : public IsolatedTest {
protected:
    QString dbPath() const { return folders.path("Vesparo/Quilvo.sqlite3"); }

    // Starts the writer and returns once `enough` says the output so far suffices.
    void runAndKill(const QStringList &arguments, const std::function<bool(const QStringList &)> &enough,
                    QStringList &lines)
    {
        const QString program = QStringLiteral(QUILVO_TEST_BUILD_DIR "/test-bin/quilvo-store-crash-writer");
        ASSERT_TRUE(QFileInfo::exists(program)) << "build the writer first: " << program.toStdString();
        QProcess writer;
        writer.start(program, arguments);
        ASSERT_TRUE(writer.waitForStarted(10000));
        // A read can end in the middle of a line, so bytes wait here until their newline arrives,
        // and only whole lines are decoded and handed to the caller's check.
        QByteArray pending;
        QElapsedTimer timer;
        timer.start();
        // A failed ASSERT leaves only this helper, not the test that called it, which is why the
        // callers look at HasFatalFailure afterwards.
        while (!enough(lines)) {
            ASSERT_LT(timer.elapsed(), 30000) << "writer output: " << lines.join(" / ").toStdString()
                                              << writer.readAllStandardError().toStdString();
            // A writer that ends by itself would prove nothing about a kill, so that fails the
            // test.
            ASSERT_NE(writer.state(), QProcess::NotRunning) << writer.readAllStandardError().toStdString();
            // The short wait lets the time limit and the state check run again even when the
            // writer stays silent.
            writer.waitForReadyRead(200);
            pending += writer.readAllStandardOutput();
            while (pending.contains('\n')) {
                const qsizetype end = pending.indexOf('\n');
                lines << QString::fromUtf8(pending.left(end));
                pending.remove(0, end + 1);
            }
        }
        ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
        // Waiting here makes sure the process has ended, so it holds no lock or open file when the
        // test opens the database. The exit status then confirms that it did not finish normally.
        ASSERT_TRUE(writer.waitForFinished(10000));
        EXPECT_EQ(writer.exitStatus(), QProcess::CrashExit);
    }

    // Rows per group as the recovered database holds them.
    QMap<int, int> rowsPerGroup(LocalDatabase &db)
    {
        // Only the group number matters for counting, so the row type reads that one field from
        // the stored JSON.
        struct Row {
            int group = 0;
            QJsonObject toJson() const { return {{"group", group}}; }
            static Row fromJson(const QJsonValue &value) { return {value["group"].toInt()}; }
        };
        QMap<int, int> groups;
        for (const Row &row : db.load<Row>("history"))
            ++groups[row.group];
        return groups;
    }

    // Without an argument this checks dbPath(). The side files may or may not exist at this point,
    // so their mode is checked only when they do; each file must be readable and writable by its
    // owner alone.
    void expectHealthy(const QString &path = {})
    {
        const QString file = path.isEmpty() ? dbPath() : path;
        RawDatabase raw(file);
        EXPECT_EQ(raw.rows("PRAGMA integrity_check"), QStringList{"ok"});
        for (const char *suffix : {"", "-wal", "-shm"}) {
            if (QFileInfo::exists(file + suffix)) {
                EXPECT_EQ(modeOf(file + suffix), 0600u) << suffix;
            }
        }
    }
};

TEST_F(CrashRecoveryTest, AnOpenTransactionLeavesNoTrace)
{
    QStringList lines;
    // The writer commits groups 0 to 4 with ten rows each and then holds group 5 open, so the kill
    // lands inside that transaction.
    runAndKill({"hold", dbPath(), "5"}, [](const QStringList &l) { return l.contains("holding"); }, lines);
    if (HasFatalFailure())
        return;
    // The open transaction's pages reached the journal before the kill.
    EXPECT_GT(QFileInfo(dbPath() + "-wal").size(), 400 * 2000);

    // Opening the database makes SQLite recover the -wal file, where pages without a commit after
    // them are ignored.
    LocalDatabase db(dbPath());
    const QMap<int, int> expected{{0, 10}, {1, 10}, {2, 10}, {3, 10}, {4, 10}};
    EXPECT_EQ(rowsPerGroup(db), expected);
    EXPECT_EQ(db.count("history", "group 5"), 0);

    // The recovered file takes new writes.
    SampleRecord record{fixedId(1), "after the crash", std::nullopt, QDateTime::currentDateTimeUtc()};
    db.put(record, "notes", record.id, record.when, record.when, record.text);
    EXPECT_EQ(db.count("notes"), 1);
    expectHealthy();
}

TEST_F(CrashRecoveryTest, AKillBetweenOrDuringCommitsKeepsEveryGroupWhole)
{
    QStringList lines;
    runAndKill({"loop", dbPath()}, [](const QStringList &l) { return l.size() >= 25; }, lines);
    if (HasFatalFailure())
        return;
    // A report line holds a word and then the group number, so the second field of the last line
    // is the newest group known to be committed.
    const int lastReported = lines.last().section(' ', 1).toInt();

    LocalDatabase db(dbPath());
    const QMap<int, int> groups = rowsPerGroup(db);
    // A group that is absent yields 0 from value(), so this catches lost groups as well as partial
    // ones.
    for (int group = 0; group <= lastReported; ++group)
        EXPECT_EQ(groups.value(group), 20) << "committed group " << group;
    for (auto it = groups.begin(); it != groups.end(); ++it) {
        EXPECT_EQ(it.value(), 20) << "group " << it.key() << " is partial";
        // One more group may have committed between its commit and its report.
        EXPECT_LE(it.key(), lastReported + 1);
    }
    expectHealthy();
}

TEST_F(CrashRecoveryTest, StoresKeepEveryEntryTheyReportedSaved)
{
    QStringList lines;
    runAndKill({"stores"}, [](const QStringList &l) { return l.size() >= 60; }, lines);
    if (HasFatalFailure())
        return;

    TranscriptHistoryStore history(QString(), std::nullopt, HistoryAudioArchive(folders.path("audio")));
    NoteStore notes;
    ASSERT_TRUE(history.lastError().isNull()) << history.lastError().toStdString();
    ASSERT_TRUE(notes.lastError().isNull()) << notes.lastError().toStdString();
    // All entries are loaded before the ids are collected, so a reported entry cannot seem lost
    // just because it was not loaded yet.
    history.loadAll();
    QSet<QUuid> historyIds;
    for (const TranscriptHistoryEntry &entry : history.entries())
        historyIds.insert(entry.id);
    int reported = 0;
    for (const QString &line : std::as_const(lines)) {
        // Each line names the kind of entry and then its id, as in "history" or "note" followed by
        // a UUID; any other kind stops the test.
        const QUuid id = QUuid::fromString(line.section(' ', 1));
        if (line.startsWith("history ")) {
            EXPECT_TRUE(historyIds.contains(id)) << line.toStdString();
        } else {
            ASSERT_TRUE(line.startsWith("note ")) << line.toStdString();
            EXPECT_TRUE(notes.note(id)) << line.toStdString();
        }
        ++reported;
    }
    // The kill waits for 60 lines, so a smaller count would mean that the loop above did not check
    // them all.
    EXPECT_GE(reported, 60);

    // Both stores still write.
    const QUuid id = QUuid::createUuid();
    EXPECT_TRUE(history.add("after the crash", QDateTime::currentDateTimeUtc(), id));
    EXPECT_EQ(history.entries().first().id, id);
    notes.create("After the crash", "", QDateTime::currentDateTimeUtc());
    EXPECT_FALSE(notes.hasUnsavedChanges());
    EXPECT_EQ(notes.notes().first().title, "After the crash");
    // The stores were opened without a database path, so the check goes to the default location.
    expectHealthy(LocalDatabase::defaultURL());
}

} // namespace
