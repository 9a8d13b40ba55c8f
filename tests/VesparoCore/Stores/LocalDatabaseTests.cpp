#include "IsolatedFolders.h"
#include "StoreTestSupport.h"

#include "Persistence/LocalDatabase.h"

#include <QDir>

#include <cmath>
#include <sys/stat.h>

namespace {

const QString kOperationFailed =
    QStringLiteral("A local database operation failed. Please check available disk space and file access.");

QDateTime at(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

class LocalDatabaseTest : public IsolatedTest {
protected:
    QString dbPath() const { return folders.path(QStringLiteral("store/Vesparo/Quilvo.sqlite3")); }

    void putSample(LocalDatabase &db, const QString &collection, int n, const QString &text, qint64 updated,
                   std::optional<bool> pinned = std::nullopt)
    {
        SampleRecord record{fixedId(n), text, pinned, at(updated)};
        db.put(record, collection, record.id, at(updated), at(updated), text);
    }

    static QStringList texts(const QList<SampleRecord> &records)
    {
        QStringList result;
        for (const SampleRecord &record : records)
            result << record.text;
        return result;
    }
};

TEST_F(LocalDatabaseTest, DefaultLocationIsTheDataFolder)
{
    EXPECT_EQ(LocalDatabase::defaultURL(), folders.dataHome() + "/Vesparo/Quilvo.sqlite3");
    EXPECT_FALSE(QFileInfo::exists(folders.dataHome() + "/Vesparo")) << "computing the location touches nothing";
}

TEST_F(LocalDatabaseTest, OpeningCreatesAPrivateFolderAndFile)
{
    // An existing "Vesparo" folder is tightened; a folder of another name keeps its mode.
    ASSERT_TRUE(QDir().mkpath(folders.path("store/Vesparo")));
    setMode(folders.path("store/Vesparo"), 0755);
    ASSERT_TRUE(QDir().mkpath(folders.path("other")));
    setMode(folders.path("other"), 0755);

    LocalDatabase vesparo(dbPath());
    LocalDatabase other(folders.path("other/x.sqlite3"));
    EXPECT_EQ(modeOf(folders.path("store/Vesparo")), 0700u);
    EXPECT_EQ(modeOf(dbPath()), 0600u);
    EXPECT_EQ(modeOf(folders.path("other")), 0755u);
    EXPECT_EQ(modeOf(folders.path("other/x.sqlite3")), 0600u);
}

TEST_F(LocalDatabaseTest, FilesAreNeverWiderThanOwnerOnlyEvenWithAnOpenUmask)
{
    const mode_t saved = ::umask(0);
    {
        LocalDatabase db(folders.path("fresh/deeper/Vesparo/Quilvo.sqlite3"));
        putSample(db, "history", 1, "one", 10);
        for (const char *folder : {"fresh", "fresh/deeper", "fresh/deeper/Vesparo"})
            EXPECT_EQ(modeOf(folders.path(folder)), 0700u) << folder;
        for (const char *suffix : {"", "-wal", "-shm"}) {
            const QString path = folders.path("fresh/deeper/Vesparo/Quilvo.sqlite3") + suffix;
            ASSERT_TRUE(QFileInfo::exists(path)) << suffix;
            EXPECT_EQ(modeOf(path), 0600u) << suffix;
        }
    }
    ::umask(saved);
}

TEST_F(LocalDatabaseTest, ReopeningTightensWidenedFilesAndKeepsTheData)
{
    LocalDatabase first(dbPath());
    putSample(first, "history", 1, "kept", 10);
    for (const char *suffix : {"", "-wal", "-shm"})
        setMode(dbPath() + suffix, 0644);

    LocalDatabase second(dbPath());
    for (const char *suffix : {"", "-wal", "-shm"})
        EXPECT_EQ(modeOf(dbPath() + suffix), 0600u) << suffix;
    EXPECT_EQ(texts(second.load<SampleRecord>("history")), QStringList{"kept"});

    // Both connections see each other's writes.
    putSample(second, "history", 2, "second", 20);
    EXPECT_EQ(first.count("history"), 2);
}

TEST_F(LocalDatabaseTest, CreatesTheSchemaInWriteAheadMode)
{
    { LocalDatabase db(dbPath()); }
    RawDatabase raw(dbPath());
    EXPECT_EQ(raw.rows("PRAGMA journal_mode"), QStringList{"wal"});
    EXPECT_EQ(raw.rows("SELECT type, name, tbl_name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name"),
              (QStringList{"table|documents|documents", "index|documents_created|documents",
                           "index|documents_order|documents", "table|metadata|metadata"}));
    EXPECT_EQ(raw.rows("SELECT name, type, \"notnull\", pk FROM pragma_table_info('documents') ORDER BY cid"),
              (QStringList{"collection|TEXT|1|1", "id|TEXT|1|2", "payload|BLOB|1|0", "created|REAL|1|0",
                           "updated|REAL|1|0", "search_text|TEXT|1|0"}));
    EXPECT_EQ(raw.rows("SELECT name, desc FROM pragma_index_xinfo('documents_order') WHERE key=1 ORDER BY seqno"),
              (QStringList{"collection|0", "updated|1"}));
    EXPECT_EQ(raw.rows("SELECT name, desc FROM pragma_index_xinfo('documents_created') WHERE key=1 ORDER BY seqno"),
              (QStringList{"collection|0", "created|0"}));
    EXPECT_EQ(raw.rows("SELECT name, type, pk FROM pragma_table_info('metadata') ORDER BY cid"),
              (QStringList{"key|TEXT|1", "value|TEXT|0"}));
}

TEST_F(LocalDatabaseTest, OpenFailuresKeepTheirTextsAndNeverReplaceTheFile)
{
    // Not a database: SQLite opens lazily, so the first pragma fails.
    writeFile(folders.path("garbage.sqlite3"), QByteArray(4096, 'x'));
    EXPECT_EQ(failureOf([&] { LocalDatabase db(folders.path("garbage.sqlite3")); }), kOperationFailed);
    EXPECT_EQ(readFile(folders.path("garbage.sqlite3")), QByteArray(4096, 'x'));

    // A folder cannot be made below a plain file: the file system's own error.
    writeFile(folders.path("plain"), "x");
    const QString folderError = failureOf([&] { LocalDatabase db(folders.path("plain/Vesparo/Quilvo.sqlite3")); });
    EXPECT_TRUE(folderError.contains("Not a directory")) << folderError.toStdString();

    // A file name longer than the file system allows cannot be created.
    EXPECT_EQ(failureOf([&] { LocalDatabase db(folders.path("Vesparo/") + QString(300, QLatin1Char('n'))); }),
              "The local data file could not be created.");
}

TEST_F(LocalDatabaseTest, PutReplacesTheWholeDocument)
{
    LocalDatabase db(dbPath());
    SampleRecord record{fixedId(1), "first", std::nullopt, at(1000)};
    db.put(record, "history", record.id, at(100), at(200), "First Text");
    record.text = "second";
    record.when = at(1700000000);
    db.put(record, "history", record.id, at(1700000000), at(1700000500), "Second Café");
    // The same id in another collection is another document.
    db.put(record, "notes", record.id, at(1), at(2), "notes copy");

    RawDatabase raw(dbPath());
    EXPECT_EQ(raw.rows("SELECT collection, id, created, updated, search_text, json_extract(CAST(payload AS TEXT),'$.when') "
                       "FROM documents ORDER BY collection"),
              (QStringList{"history|00000000-0000-4000-8000-000000000001|1700000000.0|1700000500.0|second cafe|721692800",
                           "notes|00000000-0000-4000-8000-000000000001|1.0|2.0|notes copy|721692800"}));
    const std::optional<SampleRecord> stored = db.item<SampleRecord>("history", record.id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->text, "second");
    EXPECT_EQ(stored->when, at(1700000000));
    EXPECT_FALSE(db.item<SampleRecord>("history", fixedId(99)));
}

TEST_F(LocalDatabaseTest, FoldingIgnoresCaseAndDiacritics)
{
    const std::pair<const char *, const char *> cases[] = {
        {"Crème Brûlée", "creme brulee"}, {"ÅNGSTRÖM", "angstrom"}, {"Ça Va", "ca va"},
        {"naïve Zoë", "naive zoe"},       {"Plain", "plain"},       {"", ""},
    };
    for (const auto &[input, folded] : cases)
        EXPECT_EQ(LocalDatabase::fold(QString::fromUtf8(input)), QString::fromUtf8(folded)) << input;
}

TEST_F(LocalDatabaseTest, SearchIsALiteralFoldedSubstringTest)
{
    LocalDatabase db(dbPath());
    putSample(db, "history", 1, QStringLiteral("Café au lait"), 10);
    putSample(db, "history", 2, "50% off", 20);
    putSample(db, "history", 3, "it's here", 30);
    putSample(db, "history", 4, "a_b", 40);
    putSample(db, "notes", 5, "Café elsewhere", 50);

    const std::pair<QString, QStringList> cases[] = {
        {"", {"a_b", "it's here", "50% off", "Café au lait"}},
        {"CAFE", {"Café au lait"}},
        {QStringLiteral("AU LAÎT"), {"Café au lait"}},
        {"50%", {"50% off"}},
        {"%", {"50% off"}},
        {"_", {"a_b"}},
        {"a%b", {}},
        {"'", {"it's here"}},
        {"' OR '1'='1", {}},
        {"x') OR 1=1 --", {}},
    };
    for (const auto &[query, expected] : cases) {
        EXPECT_EQ(texts(db.load<SampleRecord>("history", query)), expected) << query.toStdString();
        EXPECT_EQ(db.count("history", query), expected.size()) << query.toStdString();
    }
    // A collection name is a value, never SQL.
    EXPECT_EQ(db.count("history' OR '1'='1"), 0);
    EXPECT_EQ(db.count("notes"), 1);
}

TEST_F(LocalDatabaseTest, PagesClampTheirLimitAndOffset)
{
    LocalDatabase db(dbPath());
    for (int n = 1; n <= 3; ++n)
        putSample(db, "history", n, QString::number(n), n * 10);

    const struct {
        std::int64_t limit, offset;
        QStringList expected;
    } cases[] = {
        {2, 0, {"3", "2"}}, {2, 2, {"1"}}, {0, 0, {"3"}}, {-5, 1, {"2"}}, {10, -3, {"3", "2", "1"}}, {10, 3, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(texts(db.load<SampleRecord>("history", {}, c.limit, c.offset)), c.expected)
            << c.limit << "," << c.offset;
}

TEST_F(LocalDatabaseTest, NotesComePinnedFirstOtherCollectionsByUpdateThenId)
{
    LocalDatabase db(dbPath());
    for (const QString collection : {"notes", "history"}) {
        putSample(db, collection, 1, "old pinned", 10, true);
        putSample(db, collection, 2, "new unpinned", 50, false);
        putSample(db, collection, 3, "no pin key", 60);
        putSample(db, collection, 5, "tie b", 30, false);
        putSample(db, collection, 4, "tie a", 30, false);
    }
    EXPECT_EQ(texts(db.load<SampleRecord>("notes")),
              (QStringList{"old pinned", "new unpinned", "tie a", "tie b", "no pin key"}));
    EXPECT_EQ(texts(db.load<SampleRecord>("history")),
              (QStringList{"no pin key", "new unpinned", "tie a", "tie b", "old pinned"}));
}

TEST_F(LocalDatabaseTest, RemovalsTouchOnlyWhatTheyName)
{
    LocalDatabase db(dbPath());
    putSample(db, "history", 1, "a", 10);
    putSample(db, "history", 2, "b", 20);
    putSample(db, "notes", 3, "c", 30);

    db.remove("history", fixedId(99));
    db.remove("history", fixedId(1));
    EXPECT_EQ(texts(db.load<SampleRecord>("history")), QStringList{"b"});
    db.remove("history");
    EXPECT_EQ(db.count("history"), 0);
    EXPECT_EQ(db.count("notes"), 1);

    // Created strictly before the date goes; created exactly at it stays.
    for (int n = 1; n <= 3; ++n) {
        SampleRecord record{fixedId(n), QString::number(n), std::nullopt, at(n)};
        db.put(record, "history", record.id, at(n * 100), at(n), record.text);
    }
    db.removeCreatedBefore("history", at(200));
    EXPECT_EQ(texts(db.load<SampleRecord>("history")), (QStringList{"3", "2"}));
}

TEST_F(LocalDatabaseTest, UnreadablePayloadsFailTheWholeRead)
{
    LocalDatabase db(dbPath());
    putSample(db, "history", 1, "good", 10);
    RawDatabase raw(dbPath());
    ASSERT_TRUE(raw.exec("INSERT INTO documents VALUES('history','00000000-0000-4000-8000-000000000002',"
                         "CAST('{\"id\":1}' AS BLOB),0,5,'')"));
    EXPECT_EQ(failureOf([&] { db.load<SampleRecord>("history"); }), "sample record is missing a key");

    ASSERT_TRUE(raw.exec("UPDATE documents SET payload=X'' WHERE id='00000000-0000-4000-8000-000000000002'"));
    EXPECT_EQ(failureOf([&] { db.load<SampleRecord>("history"); }),
              "A saved item is unreadable. The database has not been replaced.");
    EXPECT_EQ(failureOf([&] { db.item<SampleRecord>("history", fixedId(2)); }), "The saved item could not be loaded.");

    ASSERT_TRUE(raw.exec("UPDATE documents SET payload=CAST('not json' AS BLOB) WHERE id='00000000-0000-4000-8000-000000000002'"));
    EXPECT_FALSE(failureOf([&] { db.item<SampleRecord>("history", fixedId(2)); }).isEmpty());
    EXPECT_EQ(db.item<SampleRecord>("history", fixedId(1))->text, "good");
}

TEST_F(LocalDatabaseTest, TransactionsCommitWholeOrLeaveNoTrace)
{
    LocalDatabase db(dbPath());
    const int value = db.transaction([&] {
        putSample(db, "history", 1, "committed", 10);
        return 42;
    });
    EXPECT_EQ(value, 42);

    EXPECT_EQ(failureOf([&] {
                  db.transaction([&] {
                      putSample(db, "history", 2, "rolled back", 20);
                      throw PersistenceFailure("body failed");
                  });
              }),
              "body failed");
    EXPECT_EQ(texts(db.load<SampleRecord>("history")), QStringList{"committed"});

    // A transaction that cannot begin does not run its body.
    bool innerRan = false;
    EXPECT_EQ(failureOf([&] {
                  db.transaction([&] {
                      putSample(db, "history", 3, "outer", 30);
                      db.transaction([&] { innerRan = true; });
                  });
              }),
              kOperationFailed);
    EXPECT_FALSE(innerRan);
    EXPECT_EQ(db.count("history"), 1);
}

TEST_F(LocalDatabaseTest, CheckpointEmptiesTheJournal)
{
    LocalDatabase db(dbPath());
    for (int n = 1; n <= 20; ++n)
        putSample(db, "history", n, QString(500, QLatin1Char('x')), n);
    ASSERT_GT(QFileInfo(dbPath() + "-wal").size(), 0);
    db.checkpoint();
    EXPECT_EQ(QFileInfo(dbPath() + "-wal").size(), 0);
    EXPECT_EQ(db.count("history"), 20);

    // A reader in the middle of a transaction keeps the journal: that is a failure, not a quiet success.
    RawDatabase reader(dbPath());
    ASSERT_TRUE(reader.exec("BEGIN"));
    ASSERT_EQ(reader.rows("SELECT count(*) FROM documents"), QStringList{"20"});
    db.remove("history", fixedId(1));
    EXPECT_EQ(failureOf([&] { db.checkpoint(); }), kOperationFailed);
    EXPECT_GT(QFileInfo(dbPath() + "-wal").size(), 0);
    ASSERT_TRUE(reader.exec("COMMIT"));
    db.checkpoint();
    EXPECT_EQ(QFileInfo(dbPath() + "-wal").size(), 0);
}

} // namespace

// Payload dates of older files may hold any number; converting one never
// depends on undefined behaviour.
TEST(LocalDatabaseTimes, PayloadSecondsOfAnySizeGiveADate)
{
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    EXPECT_EQ(LocalDatabase::fromPayloadSeconds(0), reference);
    EXPECT_EQ(LocalDatabase::fromPayloadSeconds(86400.5), reference.addMSecs(86400500));
    EXPECT_EQ(LocalDatabase::fromPayloadSeconds(std::nan("")), reference);
    for (const double huge : {1e300, HUGE_VAL}) {
        EXPECT_GT(LocalDatabase::fromPayloadSeconds(huge), QDateTime(QDate(9999, 1, 1), QTime(0, 0), Qt::UTC));
        EXPECT_LT(LocalDatabase::fromPayloadSeconds(-huge), QDateTime(QDate(-9999, 1, 1), QTime(0, 0), Qt::UTC));
    }
    EXPECT_EQ(LocalDatabase::fromPayloadSeconds(1e300), LocalDatabase::fromPayloadSeconds(2e300));
}
