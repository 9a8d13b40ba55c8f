#include "ChildProcess.h"
#include "IsolatedFolders.h"
#include "StoreTestSupport.h"

#include "Persistence/StorePersistence.h"

#include <QDir>

#include <sys/stat.h>

namespace {

QByteArray legacyRecord(int n, const QString &text)
{
    return QStringLiteral(R"({"id":"%1","text":"%2","when":0})").arg(uuidText(fixedId(n)), text).toUtf8();
}

class StorePersistenceTest : public IsolatedTest {
protected:
    QString legacy() const { return folders.path("legacy/notes.json"); }

    void SetUp() override { ASSERT_TRUE(QDir().mkpath(folders.path("legacy"))); }

    // Creates a store's persistence and runs its one-time import as a store
    // does; returns the migration's failure text (empty on success).
    QString startStore(std::unique_ptr<StorePersistence> &persistence, int failOn = 0)
    {
        persistence = std::make_unique<StorePersistence>("notes", "notes.json", legacy());
        return failureOf([&] {
            persistence->migrateLegacy<SampleRecord>([failOn](LocalDatabase &db, const SampleRecord &record) {
                if (record.id == fixedId(failOn))
                    throw PersistenceFailure("record could not be written");
                db.put(record, "notes", record.id, record.when, record.when, record.text);
            });
        });
    }

    QStringList storedTexts(StorePersistence &persistence)
    {
        QStringList texts;
        for (const SampleRecord &record : persistence.usableDatabase().load<SampleRecord>("notes"))
            texts << record.text;
        texts.sort();
        return texts;
    }

    QStringList markers()
    {
        return RawDatabase(legacy() + ".sqlite3").rows("SELECT key, value FROM metadata");
    }
};

TEST_F(StorePersistenceTest, FormsBothLocations)
{
    StorePersistence standard("history", "transcript-history.json");
    EXPECT_EQ(standard.databaseURL(), folders.dataHome() + "/Vesparo/Quilvo.sqlite3");
    EXPECT_EQ(standard.legacyURL(), folders.dataHome() + "/Vesparo/transcript-history.json");
    EXPECT_EQ(standard.collection(), "history");
    EXPECT_TRUE(standard.database());
    EXPECT_FALSE(standard.failure());

    StorePersistence explicitFile("notes", "notes.json", folders.path("legacy/mine.json"));
    EXPECT_EQ(explicitFile.legacyURL(), folders.path("legacy/mine.json"));
    EXPECT_EQ(explicitFile.databaseURL(), folders.path("legacy/mine.json.sqlite3"));
    EXPECT_TRUE(QFileInfo::exists(folders.path("legacy/mine.json.sqlite3")));
}

TEST_F(StorePersistenceTest, StoresShareTheDefaultFileWithTheirOwnCollectionsAndMarkers)
{
    ASSERT_TRUE(QDir().mkpath(folders.dataHome() + "/Vesparo"));
    writeFile(folders.dataHome() + "/Vesparo/notes.json", "[" + legacyRecord(1, "a note") + "]");
    StorePersistence notes("notes", "notes.json");
    StorePersistence history("history", "transcript-history.json");
    const auto insertInto = [](const QString &collection) {
        return [collection](LocalDatabase &db, const SampleRecord &record) {
            db.put(record, collection, record.id, record.when, record.when, record.text);
        };
    };
    notes.migrateLegacy<SampleRecord>(insertInto("notes"));
    history.migrateLegacy<SampleRecord>(insertInto("history"));

    EXPECT_EQ(history.usableDatabase().count("notes"), 1) << "one file, seen from either connection";
    EXPECT_EQ(history.usableDatabase().count("history"), 0);
    EXPECT_EQ(RawDatabase(LocalDatabase::defaultURL()).rows("SELECT key FROM metadata ORDER BY key"),
              (QStringList{"migration-v1-history", "migration-v1-notes"}));
    EXPECT_EQ(modeOf(folders.dataHome() + "/Vesparo/notes.json.migration-backup"), 0600u);
}

TEST_F(StorePersistenceTest, AnOpenFailureIsKeptAndRepeated)
{
    writeFile(folders.path("plain"), "x");
    StorePersistence broken("notes", "notes.json", folders.path("plain/notes.json"));
    EXPECT_FALSE(broken.database());
    ASSERT_TRUE(broken.failure());
    EXPECT_FALSE(broken.failure()->isEmpty());
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_EQ(failureOf([&] { broken.usableDatabase(); }), *broken.failure());
}

TEST_F(StorePersistenceTest, ImportsOnceKeepingTheFileAndAPrivateBackup)
{
    const QByteArray original = "[" + legacyRecord(1, "first") + "," + legacyRecord(2, "second") + ","
                                + legacyRecord(1, "first again") + "]";
    writeFile(legacy(), original);
    std::unique_ptr<StorePersistence> store;
    ASSERT_EQ(startStore(store), "");
    EXPECT_EQ(storedTexts(*store), (QStringList{"first again", "second"}));
    EXPECT_EQ(markers(), QStringList{"migration-v1-notes|complete"});
    EXPECT_EQ(readFile(legacy()), original);
    EXPECT_EQ(readFile(legacy() + ".migration-backup"), original);
    EXPECT_EQ(modeOf(legacy() + ".migration-backup"), 0600u);

    // With the marker present a changed file is never read again.
    writeFile(legacy(), "[" + legacyRecord(3, "late") + "]");
    store.reset();
    ASSERT_EQ(startStore(store), "");
    EXPECT_EQ(storedTexts(*store), (QStringList{"first again", "second"}));
}

TEST_F(StorePersistenceTest, MissingOrEmptyFilesStillMarkTheCollection)
{
    std::unique_ptr<StorePersistence> store;
    ASSERT_EQ(startStore(store), "");
    EXPECT_EQ(markers(), QStringList{"migration-v1-notes|complete"});
    writeFile(legacy(), "[" + legacyRecord(1, "too late") + "]");
    store.reset();
    ASSERT_EQ(startStore(store), "");
    EXPECT_EQ(storedTexts(*store), QStringList{});

    QFile::remove(legacy() + ".sqlite3");
    writeFile(legacy(), "[]");
    store.reset();
    ASSERT_EQ(startStore(store), "");
    EXPECT_EQ(markers(), QStringList{"migration-v1-notes|complete"});
    EXPECT_EQ(storedTexts(*store), QStringList{});
}

TEST_F(StorePersistenceTest, AnUnreadableFileLeavesTheStoreUnusableUntilTheNextStart)
{
    const QByteArray cases[] = {
        "not json",
        "{\"id\":\"x\"}",
        "[" + legacyRecord(1, "fine") + ",{\"id\":\"00000000-0000-4000-8000-000000000002\"}]",
    };
    for (const QByteArray &bytes : cases) {
        QFile::remove(legacy() + ".sqlite3");
        writeFile(legacy(), bytes);
        std::unique_ptr<StorePersistence> store;
        EXPECT_EQ(startStore(store), kUnreadable) << bytes.constData();
        EXPECT_EQ(store->failure(), kUnreadable);
        // The store stays failed even though its database is open.
        EXPECT_EQ(failureOf([&] { store->usableDatabase(); }), kUnreadable);
        EXPECT_EQ(readFile(legacy()), bytes);
        EXPECT_EQ(RawDatabase(legacy() + ".sqlite3").rows("SELECT count(*) FROM documents"), QStringList{"0"});
        EXPECT_EQ(markers(), QStringList{});
    }

    // Mended before the next start, the file is imported then.
    writeFile(legacy(), "[" + legacyRecord(1, "mended") + "]");
    std::unique_ptr<StorePersistence> store;
    ASSERT_EQ(startStore(store), "");
    EXPECT_EQ(storedTexts(*store), QStringList{"mended"});
}

// A legacy file behind a folder that cannot be searched may well be there:
// it is not marked as imported, so the import runs once it can be read.
TEST_F(StorePersistenceTest, AFileThatCannotBeLookedAtIsNotMarkedAsImported)
{
    const QString closed = folders.path("closed");
    ASSERT_TRUE(QDir().mkpath(closed));
    writeFile(closed + "/notes.json", "[" + legacyRecord(1, "kept") + "]");
    const QString database = folders.path("database/Quilvo.sqlite3");
    const auto import = [&] {
        LocalDatabase db(database);
        db.migrate<SampleRecord>(closed + "/notes.json", "notes", [&](const SampleRecord &record) {
            db.put(record, "notes", record.id, record.when, record.when, record.text);
        });
    };
    ASSERT_EQ(::chmod(QFile::encodeName(closed).constData(), 0), 0);
    // The same import without the privileges that let root read anything.
    const ChildOutcome run = runChildStep({"import-unreadable", closed + "/notes.json", database});
    ASSERT_EQ(::chmod(QFile::encodeName(closed).constData(), 0700), 0);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 0);

    EXPECT_EQ(failureOf(import), "");
    EXPECT_EQ(RawDatabase(database).rows("SELECT count(*) FROM documents"), QStringList{"1"});
}

TEST_F(StorePersistenceTest, AFailedRecordRollsBackTheWholeImport)
{
    const QByteArray first = "[" + legacyRecord(1, "a") + "," + legacyRecord(2, "b") + "," + legacyRecord(3, "c") + "]";
    writeFile(legacy(), first);
    std::unique_ptr<StorePersistence> store;
    EXPECT_EQ(startStore(store, 2), "record could not be written");
    EXPECT_EQ(store->failure(), "record could not be written");
    EXPECT_EQ(RawDatabase(legacy() + ".sqlite3").rows("SELECT count(*) FROM documents"), QStringList{"0"});
    EXPECT_EQ(markers(), QStringList{});
    EXPECT_EQ(readFile(legacy() + ".migration-backup"), first);

    // The retry keeps the first backup.
    writeFile(legacy(), "[" + legacyRecord(4, "d") + "]");
    store.reset();
    ASSERT_EQ(startStore(store), "");
    EXPECT_EQ(storedTexts(*store), QStringList{"d"});
    EXPECT_EQ(readFile(legacy() + ".migration-backup"), first);
}

TEST_F(StorePersistenceTest, RemovesTheLegacyCopiesThatExist)
{
    StorePersistence store("notes", "notes.json", legacy());
    store.removeLegacyCopies();

    writeFile(legacy() + ".migration-backup", "[]");
    store.removeLegacyCopies();
    EXPECT_FALSE(QFileInfo::exists(legacy() + ".migration-backup"));

    writeFile(legacy(), "[]");
    writeFile(legacy() + ".migration-backup", "[]");
    store.removeLegacyCopies();
    EXPECT_FALSE(QFileInfo::exists(legacy()));
    EXPECT_FALSE(QFileInfo::exists(legacy() + ".migration-backup"));
}

} // namespace
