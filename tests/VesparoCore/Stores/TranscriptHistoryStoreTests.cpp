#include "ChildProcess.h"
#include "IsolatedFolders.h"
#include "StoreTestSupport.h"

#include "Coordinator/StoreTakeHistory.h"
#include "Stores/TranscriptHistoryStore.h"
#include "TextProcessing/PersonalDictionaryStore.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>

#include <memory>

namespace {

class TranscriptHistoryStoreTest : public IsolatedTest {
protected:
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(folders.path("h"))); }

    QString legacy() const { return folders.path("h/transcript-history.json"); }
    QString database() const { return legacy() + ".sqlite3"; }
    QString audio() const { return folders.path("audio"); }

    std::unique_ptr<TranscriptHistoryStore> open(std::optional<UserCalendar> calendar = UserCalendar(QTimeZone::utc(), Qt::Monday))
    {
        auto store = std::make_unique<TranscriptHistoryStore>(legacy(), calendar, HistoryAudioArchive(audio()));
        store->setClock([this] { return clock; });
        return store;
    }

    // Writes many entries at once behind the store (one transaction), then
    // lets the store read them; entry n is created n minutes after `base`.
    void seed(TranscriptHistoryStore &store, int count, const std::function<QString(int)> &text)
    {
        LocalDatabase &db = store.persistence().usableDatabase();
        db.transaction([&] {
            for (int n = 1; n <= count; ++n) {
                const TranscriptHistoryEntry entry{fixedId(n), base.addSecs(60 * n), text(n), std::nullopt};
                db.put(entry, "history", entry.id, entry.createdAt, entry.createdAt, entry.text);
            }
        });
        store.search(QString());
    }

    QStringList texts(const TranscriptHistoryStore &store)
    {
        QStringList list;
        for (const TranscriptHistoryEntry &entry : store.entries())
            list << entry.text;
        return list;
    }

    QStringList rows(const char *sql) { return RawDatabase(database()).rows(sql); }

    void makeAudioFolder(const QString &name)
    {
        ASSERT_TRUE(QDir().mkpath(audio() + "/" + name));
        writeFile(audio() + "/" + name + "/take.wav", "RIFF");
    }
    QStringList audioFolders() const
    {
        return QDir(audio()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }
    // The folders once the store's synchronisation (on its own thread) is done.
    QStringList audioFoldersAfterSync(const TranscriptHistoryStore &store) const
    {
        store.audioSynchronisation().waitForFinished();
        return audioFolders();
    }

    QDateTime base = instant("2025-03-05T09:00:00Z");
    QDateTime clock = instant("2025-03-06T12:00:00Z");
};

TEST_F(TranscriptHistoryStoreTest, AddStoresTrimmedTextAndReplacesTheSameId)
{
    auto store = open();
    int counted = 0;
    QObject::connect(store.get(), &TranscriptHistoryStore::totalCountChanged, [&counted] { ++counted; });

    EXPECT_TRUE(store->add(" \n\t ", base, fixedId(1)));
    EXPECT_EQ(rows("SELECT count(*) FROM documents"), QStringList{"0"});
    EXPECT_TRUE(store->lastError().isNull());

    ASSERT_TRUE(store->add("  first take\n", base, fixedId(1)));
    ASSERT_TRUE(store->add("second take", base.addSecs(30), fixedId(1)));
    EXPECT_EQ(texts(*store), QStringList{"second take"});
    EXPECT_EQ(store->totalCount(), 1);
    EXPECT_EQ(counted, 1);
    const double seconds = base.addSecs(30).toSecsSinceEpoch();
    EXPECT_EQ(rows("SELECT id, created, updated, search_text FROM documents"),
              QStringList{QStringLiteral("%1|%2|%2|second take").arg(uuidText(fixedId(1))).arg(seconds, 0, 'f', 1)});
    // The payload counts from 2001 and has no heard text yet.
    const QJsonObject payload =
        QJsonDocument::fromJson(rows("SELECT payload FROM documents").value(0).toUtf8()).object();
    EXPECT_EQ(payload.value("createdAt").toDouble(), seconds - 978307200.0);
    EXPECT_FALSE(payload.contains("heardText"));
}

TEST_F(TranscriptHistoryStoreTest, SearchIsLiteralFoldedAndPaged)
{
    auto store = open();
    seed(*store, 250, [](int n) {
        switch (n) {
        case 1: return QStringLiteral("Café au lait");
        case 2: return QStringLiteral("100% sure");
        case 3: return QStringLiteral("it's 'quoted'");
        case 4: return QStringLiteral("one hundred percent");
        default: return QStringLiteral("take %1").arg(n);
        }
    });
    EXPECT_EQ(store->entries().size(), 200);
    EXPECT_EQ(store->totalCount(), 250);
    EXPECT_TRUE(store->hasMore());
    EXPECT_EQ(store->entries().first().text, "take 250") << "newest first";
    store->loadMore();
    EXPECT_EQ(store->entries().size(), 250);
    EXPECT_FALSE(store->hasMore());

    const struct {
        const char *query;
        QStringList expected;
    } searches[] = {
        {"  cafe ", {"Café au lait"}},
        {"CAFÉ", {"Café au lait"}},
        {"%", {"100% sure"}},
        {"'", {"it's 'quoted'"}},
        {"_", {}},
        {"take 24", {"take 249", "take 248", "take 247", "take 246", "take 245", "take 244", "take 243", "take 242",
                     "take 241", "take 240", "take 24"}},
    };
    for (const auto &search : searches) {
        store->search(search.query);
        EXPECT_EQ(texts(*store), search.expected) << search.query;
        EXPECT_EQ(store->totalCount(), search.expected.size()) << search.query;
        EXPECT_EQ(store->query(), QString(search.query).trimmed());
    }
    store->search("take");
    EXPECT_EQ(store->entries().size(), 200) << "a search starts again from the first page";
    store->loadAll();
    EXPECT_EQ(store->entries().size(), 246);
}

TEST_F(TranscriptHistoryStoreTest, CorrectionsKeepTheFirstHeardTextAndTeachTheDictionary)
{
    PersonalDictionaryStore dictionary(folders.path("h/personal-dictionary.json"));
    auto store = open();
    seed(*store, 201, [](int n) { return n == 201 ? QStringLiteral("my name is jon") : QStringLiteral("take %1").arg(n); });
    const auto learned = [&] {
        QStringList list;
        for (const DictionaryEntry &entry : dictionary.entries())
            list << entry.spoken + "=" + entry.replacement;
        return list;
    };

    // The oldest entry lies beyond the loaded page; blank text is refused.
    EXPECT_FALSE(store->applyCorrection(fixedId(1), "changed", dictionary, true));
    EXPECT_FALSE(store->applyCorrection(fixedId(201), " \n", dictionary, true));
    EXPECT_EQ(rows("SELECT count(*) FROM documents WHERE payload LIKE '%heardText%'"), QStringList{"0"});

    store->search("take");
    clock = instant("2025-03-07T08:00:00Z");
    ASSERT_TRUE(store->applyCorrection(fixedId(10), "take ten", dictionary, false));
    EXPECT_EQ(store->entries().first().heardText, "take 10");
    EXPECT_TRUE(learned().isEmpty()) << "learning was off";
    store->search("");
    EXPECT_EQ(store->entries().first().id, fixedId(10)) << "a corrected entry moves to the front";
    EXPECT_EQ(rows("SELECT created, updated FROM documents WHERE id='00000000-0000-4000-8000-000000000010'"),
              QStringList{QStringLiteral("%1|%2")
                              .arg(double(base.addSecs(600).toSecsSinceEpoch()), 0, 'f', 1)
                              .arg(double(clock.toSecsSinceEpoch()), 0, 'f', 1)});

    clock = clock.addSecs(60);
    ASSERT_TRUE(store->applyCorrection(fixedId(201), "my name is john", dictionary, true));
    ASSERT_TRUE(store->applyCorrection(fixedId(201), "my name is John", dictionary, true));
    const TranscriptHistoryEntry corrected = store->entries().first();
    EXPECT_EQ(corrected.text, "my name is John");
    EXPECT_EQ(corrected.heardText, "my name is jon");
    EXPECT_EQ(learned(), QStringList{"my name is jon=my name is John"}) << "learned from the first heard text";

    // Back to the heard wording in other letters: saved, nothing learned.
    ASSERT_TRUE(store->applyCorrection(fixedId(201), "MY NAME IS JON", dictionary, true));
    EXPECT_EQ(store->entries().first().text, "MY NAME IS JON");
    EXPECT_EQ(store->entries().first().heardText, "my name is jon");
    EXPECT_EQ(learned(), QStringList{"my name is jon=my name is John"});
    // The same text again changes nothing.
    const QStringList before = rows("SELECT payload, updated FROM documents ORDER BY id");
    clock = clock.addSecs(60);
    EXPECT_TRUE(store->applyCorrection(fixedId(201), "MY NAME IS JON", dictionary, true));
    EXPECT_EQ(rows("SELECT payload, updated FROM documents ORDER BY id"), before);

    // A case-only fix of an uncorrected entry is saved too.
    store->search("take 11");
    ASSERT_TRUE(store->applyCorrection(fixedId(11), "Take 11", dictionary, true));
    EXPECT_EQ(store->entries().first().text, "Take 11");
    EXPECT_EQ(store->entries().first().heardText, "take 11");
    EXPECT_EQ(learned(), QStringList{"my name is jon=my name is John"});
}

TEST_F(TranscriptHistoryStoreTest, FailedWritesChangeNothingAndLearnNothing)
{
    PersonalDictionaryStore dictionary(folders.path("h/personal-dictionary.json"));
    auto store = open();
    ASSERT_TRUE(store->add("my name is jon", base, fixedId(1)));
    const QList<TranscriptHistoryEntry> before = store->entries();
    refuse(database(), "INSERT", "history");

    EXPECT_FALSE(store->add("another take", base, fixedId(2)));
    EXPECT_EQ(store->lastError(), kNotSaved);
    EXPECT_FALSE(store->applyCorrection(fixedId(1), "my name is John", dictionary, true));
    EXPECT_EQ(store->lastError(), kNotSaved);
    EXPECT_EQ(store->entries(), before);
    EXPECT_TRUE(dictionary.entries().isEmpty());

    dropRefusals(database());
    EXPECT_TRUE(store->add("another take", base, fixedId(2)));
    EXPECT_TRUE(store->lastError().isNull());

    // A refused deletion keeps the entry, its audio and reports its text.
    makeAudioFolder(uuidText(fixedId(1)));
    refuse(database(), "DELETE", "history");
    EXPECT_FALSE(store->remove(fixedId(1)));
    EXPECT_EQ(store->lastError(), kNotDeleted);
    EXPECT_FALSE(store->clear());
    EXPECT_EQ(store->entries().size(), 2);
    EXPECT_EQ(audioFolders(), QStringList{uuidText(fixedId(1))});
}

TEST_F(TranscriptHistoryStoreTest, DeletionRemovesLegacyCopiesAudioAndTheJournalsCopy)
{
    writeFile(legacy(), QStringLiteral(R"([{"id":"%1","createdAt":700000000,"text":"imported"}])")
                            .arg(uuidText(fixedId(9)))
                            .toUtf8());
    auto store = open();
    ASSERT_EQ(texts(*store), QStringList{"imported"});
    ASSERT_TRUE(QFileInfo::exists(legacy() + ".migration-backup"));
    ASSERT_TRUE(store->add("first", base, fixedId(1)));
    ASSERT_TRUE(store->add("second", base, fixedId(2)));
    for (int n : {1, 2, 3, 9})
        makeAudioFolder(uuidText(fixedId(n)));

    ASSERT_TRUE(store->remove(fixedId(1)));
    EXPECT_EQ(texts(*store), (QStringList{"second", "imported"}));
    EXPECT_FALSE(QFileInfo::exists(legacy()));
    EXPECT_FALSE(QFileInfo::exists(legacy() + ".migration-backup"));
    EXPECT_EQ(QFileInfo(database() + "-wal").size(), 0) << "the deleted text is not left in the journal";
    // Its folder and the orphan's go; the stored entries keep theirs.
    EXPECT_EQ(audioFoldersAfterSync(*store), (QStringList{uuidText(fixedId(2)), uuidText(fixedId(9))}));

    // An id that is not stored: nothing to delete, still a success.
    makeAudioFolder(uuidText(fixedId(4)));
    EXPECT_TRUE(store->remove(fixedId(4)));
    EXPECT_EQ(audioFoldersAfterSync(*store), (QStringList{uuidText(fixedId(2)), uuidText(fixedId(9))}));

    ASSERT_TRUE(store->clear());
    EXPECT_TRUE(store->entries().isEmpty());
    EXPECT_EQ(store->totalCount(), 0);
    store->audioSynchronisation().waitForFinished();
    EXPECT_FALSE(QFileInfo::exists(audio()));
    EXPECT_EQ(rows("SELECT count(*) FROM documents"), QStringList{"0"});
    // The import is never repeated: the marker stays.
    EXPECT_EQ(rows("SELECT key FROM metadata"), QStringList{"migration-v1-history"});
}

TEST_F(TranscriptHistoryStoreTest, AJournalThatCannotBeEmptiedFailsTheDeletionAfterTheFact)
{
    auto store = open();
    ASSERT_TRUE(store->add("private words", base, fixedId(1)));
    ASSERT_TRUE(store->add("other take", base, fixedId(2)));
    makeAudioFolder(uuidText(fixedId(1)));
    {
        // An open read on another connection keeps the journal from being emptied.
        RawDatabase reader(database());
        ASSERT_TRUE(reader.exec("BEGIN"));
        ASSERT_EQ(reader.rows("SELECT count(*) FROM documents"), QStringList{"2"});
        EXPECT_FALSE(store->remove(fixedId(1)));
        EXPECT_EQ(store->lastError(),
                  "A local database operation failed. Please check available disk space and file access.");
        EXPECT_EQ(audioFolders(), QStringList{uuidText(fixedId(1))}) << "kept until the next synchronisation";
        ASSERT_TRUE(reader.exec("COMMIT"));
    }
    EXPECT_EQ(rows("SELECT search_text FROM documents"), QStringList{"other take"}) << "the document is gone";
    store->prune(HistoryRetention::forever, clock);
    EXPECT_TRUE(audioFoldersAfterSync(*store).isEmpty());
}

TEST_F(TranscriptHistoryStoreTest, PruningKeepsTheCutoffAndCountsCalendarDays)
{
    const UserCalendar berlin(QTimeZone("Europe/Berlin"), Qt::Monday);
    struct Case {
        HistoryRetention retention;
        const char *now;
        // Hours before now; a row exactly at the cutoff stays.
        QList<double> kept;
        QList<double> deleted;
    };
    const Case cases[] = {
        {HistoryRetention::day, "2025-03-30T12:00:00+02:00", {0, 23.5, 24}, {24.001, 200}},
        // Spring: 7 calendar days are 167 hours; autumn: 169.
        {HistoryRetention::week, "2025-04-02T12:00:00+02:00", {0, 167}, {167.001, 167.5, 168}},
        {HistoryRetention::week, "2025-10-29T12:00:00+01:00", {0, 168, 168.5, 169}, {169.001}},
        {HistoryRetention::forever, "2025-10-29T12:00:00+01:00", {0, 24 * 365 * 30}, {}},
        {HistoryRetention::never, "2025-10-29T12:00:00+01:00", {0, 24 * 365 * 30}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.retention.rawValue().toStdString()) + " at " + c.now);
        QFile::remove(database());
        QFile::remove(database() + "-wal");
        QFile::remove(database() + "-shm");
        auto store = open(berlin);
        const QDateTime now = instant(c.now);
        int n = 0;
        QStringList expected;
        for (double hours : c.kept + c.deleted) {
            const QString text = QStringLiteral("%1 h").arg(hours);
            ASSERT_TRUE(store->add(text, now.addMSecs(qint64(-hours * 3600 * 1000)), fixedId(++n)));
            if (c.kept.contains(hours))
                expected.append(text);
        }
        store->prune(c.retention, now);
        EXPECT_TRUE(store->lastError().isNull());
        EXPECT_EQ(texts(*store), expected);
    }
}

TEST_F(TranscriptHistoryStoreTest, AudioFollowsTheStoredEntriesUnlessTheyCannotAllBeRead)
{
    auto store = open();
    ASSERT_TRUE(store->add("kept", base, fixedId(1)));
    const QString orphan = uuidText(fixedId(2));
    for (const QString &name : {uuidText(fixedId(1)), orphan, QStringLiteral("not-an-id")})
        makeAudioFolder(name);
    // The archive's folder names are upper case; a lower-case one still reads as an id.
    makeAudioFolder(uuidText(fixedId(3)).toLower());

    store->prune(HistoryRetention::forever, clock);
    EXPECT_EQ(audioFoldersAfterSync(*store), (QStringList{uuidText(fixedId(1)), "not-an-id"}));

    // An entry whose text cannot be read is still stored: its audio stays,
    // and the orphan goes.
    const QString unreadable = uuidText(fixedId(5));
    makeAudioFolder(orphan);
    makeAudioFolder(unreadable);
    {
        RawDatabase raw(database());
        ASSERT_TRUE(raw.exec("INSERT INTO documents VALUES('history','00000000-0000-4000-8000-000000000005',"
                             "CAST('{\"id\":\"00000000-0000-4000-8000-000000000005\"}' AS BLOB),1,1,'')"));
    }
    EXPECT_TRUE(store->remove(fixedId(4)));
    EXPECT_EQ(store->lastError(), "One saved take cannot be read and is not shown.");
    EXPECT_EQ(audioFoldersAfterSync(*store), (QStringList{uuidText(fixedId(1)), unreadable, "not-an-id"}));

    // A key that is no id breaks the full list: nothing is deleted.
    makeAudioFolder(orphan);
    {
        RawDatabase raw(database());
        ASSERT_TRUE(raw.exec("INSERT INTO documents VALUES('history','not-an-id',CAST('{}' AS BLOB),1,1,'')"));
    }
    store->prune(HistoryRetention::forever, clock);
    EXPECT_EQ(audioFoldersAfterSync(*store), (QStringList{uuidText(fixedId(1)), orphan, unreadable, "not-an-id"}));
}

// The synchronisation deletes orphans on its own thread while the user
// clears the history: the clear must still take every folder with it.
TEST_F(TranscriptHistoryStoreTest, ClearingWhileTheArchiveIsSynchronisedLeavesNoAudio)
{
    auto store = open();
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        for (int n = 1; n <= 300; ++n)
            makeAudioFolder(uuidText(fixedId(1000 * round + n)));
        store->prune(HistoryRetention::forever, clock);
        ASSERT_TRUE(store->clear());
        store->audioSynchronisation().waitForFinished();
        ASSERT_FALSE(QFileInfo::exists(audio())) << audioFolders().size() << " folders left";
    }
}

// One stored take whose document cannot be read (a damaged payload, an
// empty one) hides itself, not the history; a take saved beside it is
// reported as saved.
TEST_F(TranscriptHistoryStoreTest, AnUnreadableEntryHidesOnlyItself)
{
    auto store = open();
    ASSERT_TRUE(store->add("older take", base, fixedId(1)));
    ASSERT_TRUE(store->add("newer take", base.addSecs(60), fixedId(2)));
    {
        RawDatabase raw(database());
        ASSERT_TRUE(raw.exec("INSERT INTO documents VALUES('history','00000000-0000-4000-8000-000000000003',"
                             "CAST('{\"id\":\"00000000-0000-4000-8000-000000000003\",\"text\":7}' AS BLOB),9e9,9e9,'')"));
        ASSERT_TRUE(raw.exec("INSERT INTO documents VALUES('history','00000000-0000-4000-8000-000000000004',"
                             "X'',9e9,9e9,'')"));
    }
    store->search(QString());
    EXPECT_EQ(texts(*store), (QStringList{"newer take", "older take"}));
    EXPECT_EQ(store->totalCount(), 2);
    EXPECT_FALSE(store->hasMore());
    EXPECT_EQ(store->lastError(), "2 saved takes cannot be read and are not shown.");

    EXPECT_TRUE(store->add("a new take", base.addSecs(120), fixedId(5))) << "the row is written";
    EXPECT_EQ(texts(*store), (QStringList{"a new take", "newer take", "older take"}));
    EXPECT_TRUE(StoreTakeHistory(*store).add("through the coordinator", base.addSecs(180), fixedId(6)));
    PersonalDictionaryStore dictionary(folders.path("h/personal-dictionary.json"));
    EXPECT_TRUE(store->applyCorrection(fixedId(5), "a fixed take", dictionary, false));
    EXPECT_EQ(store->entries().first().text, "a fixed take");

    // Once they are gone, nothing is said any more.
    {
        RawDatabase raw(database());
        ASSERT_TRUE(raw.exec("DELETE FROM documents WHERE search_text=''"));
    }
    store->search(QString());
    EXPECT_TRUE(store->lastError().isNull());
    EXPECT_EQ(store->totalCount(), 4);
}

// A disk that is full when the app starts leaves the database without its
// tables; once there is room again, the next save makes them and succeeds.
// Runs in a child with a small tmpfs of its own.
TEST_F(TranscriptHistoryStoreTest, AStartOnAFullDiskSavesOnceThereIsRoom)
{
    ASSERT_TRUE(QDir().mkpath(folders.path("full")));
    const ChildOutcome child = runChildStep({"history-disk-full", folders.path("full")});
    if (child.exited && child.exitCode == 77) {
        if (qEnvironmentVariable("CI") == QLatin1String("true"))
            FAIL() << "no tmpfs could be mounted in a mount namespace of the test's own";
        GTEST_SKIP() << "no tmpfs could be mounted in a mount namespace of the test's own";
    }
    EXPECT_TRUE(child.exited);
    EXPECT_EQ(child.exitCode, 0);
}

TEST_F(TranscriptHistoryStoreTest, AStartFailedByAnUnreadableFileFailsEveryCall)
{
    PersonalDictionaryStore dictionary(folders.path("h/personal-dictionary.json"));
    const QByteArray unreadable = R"([{"id":"00000000-0000-4000-8000-000000000001","text":"no date"}])";
    writeFile(legacy(), unreadable);
    makeAudioFolder(uuidText(fixedId(7)));
    auto store = open();
    EXPECT_TRUE(store->entries().isEmpty());
    EXPECT_EQ(store->lastError(), kUnreadable);

    EXPECT_FALSE(store->add("new take", base, fixedId(2)));
    EXPECT_EQ(store->lastError(), kUnreadable);
    EXPECT_FALSE(store->remove(fixedId(7)));
    EXPECT_FALSE(store->clear());
    EXPECT_FALSE(store->applyCorrection(fixedId(1), "x", dictionary, true));
    store->search("x");
    store->prune(HistoryRetention::day, clock);
    store->prune(HistoryRetention::forever, clock);
    EXPECT_EQ(store->lastError(), kUnreadable);
    EXPECT_EQ(failureOf([&] { store->exportTo(folders.path("out.json")); }), kUnreadable);
    EXPECT_EQ(audioFolders(), QStringList{uuidText(fixedId(7))});
    EXPECT_EQ(readFile(legacy()), unreadable);
    EXPECT_EQ(rows("SELECT count(*) FROM documents"), QStringList{"0"});
}

TEST_F(TranscriptHistoryStoreTest, ExportsArePrivateWithSortedKeys)
{
    PersonalDictionaryStore dictionary(folders.path("h/personal-dictionary.json"));
    auto store = open();
    const QString out = folders.path("Quilvo-history.json");
    writeFile(out, "old content");
    setMode(out, 0644);

    store->exportTo(out);
    EXPECT_EQ(modeOf(out), 0600u);
    EXPECT_EQ(QJsonDocument::fromJson(readFile(out)).array(), QJsonArray());

    ASSERT_TRUE(store->add("plain take", base, fixedId(1)));
    ASSERT_TRUE(store->add("take to fix", base.addSecs(60), fixedId(2)));
    ASSERT_TRUE(store->applyCorrection(fixedId(1), "fixed take", dictionary, false));
    setMode(out, 0644);
    store->exportTo(out);
    EXPECT_EQ(modeOf(out), 0600u);
    const QByteArray bytes = readFile(out);
    const QJsonArray array = QJsonDocument::fromJson(bytes).array();
    ASSERT_EQ(array.size(), 2);
    EXPECT_EQ(array.at(0).toObject().value("text"), "fixed take") << "newest update first";
    EXPECT_EQ(array.at(0).toObject().value("heardText"), "plain take");
    EXPECT_FALSE(array.at(1).toObject().contains("heardText"));
    EXPECT_EQ(TranscriptHistoryEntry::fromJson(array.at(1)), store->entries().at(1));
    // Pretty-printed, keys in order.
    EXPECT_TRUE(bytes.contains("\n"));
    const qsizetype created = bytes.indexOf("\"createdAt\"");
    EXPECT_LT(created, bytes.indexOf("\"heardText\""));
    EXPECT_LT(bytes.indexOf("\"heardText\""), bytes.indexOf("\"id\""));
    EXPECT_LT(bytes.indexOf("\"id\""), bytes.indexOf("\"text\""));
    EXPECT_TRUE(store->lastError().isNull());
}

TEST_F(TranscriptHistoryStoreTest, TheCoordinatorsViewReachesTheStoreAndItsAudio)
{
    auto store = open();
    StoreTakeHistory history(*store);
    ASSERT_TRUE(QDir().mkpath(folders.path("session")));
    writeFile(folders.path("session/segment-0001.wav"), "RIFF one");
    writeFile(folders.path("session/segment-0000.wav"), "RIFF zero");
    writeFile(folders.path("retried.WAV"), "RIFF retried");

    EXPECT_TRUE(history.add(" live take ", base, fixedId(1)));
    EXPECT_TRUE(history.preserveSessionAudio(folders.path("session"), fixedId(1)).result());
    EXPECT_TRUE(history.add("retried take", base.addSecs(60), fixedId(2)));
    EXPECT_TRUE(history.preserveFileAudio(folders.path("retried.WAV"), fixedId(2)).result());
    EXPECT_FALSE(history.preserveFileAudio(folders.path("missing.wav"), fixedId(3)).result());
    EXPECT_EQ(texts(*store), (QStringList{"retried take", "live take"}));
    ASSERT_EQ(store->audioURLs(fixedId(1)).size(), 2);
    EXPECT_EQ(readFile(store->audioURLs(fixedId(1)).first()), "RIFF zero");
    EXPECT_TRUE(store->hasAudio(fixedId(2)));

    history.prune(HistoryRetention::day, base.addSecs(24 * 3600 + 30));
    EXPECT_EQ(texts(*store), QStringList{"retried take"});
    store->audioSynchronisation().waitForFinished();
    EXPECT_FALSE(store->hasAudio(fixedId(1)));
    EXPECT_TRUE(store->hasAudio(fixedId(2)));
}

TEST(TranscriptHistoryEntry, JsonNeedsItsKeys)
{
    const TranscriptHistoryEntry read = TranscriptHistoryEntry::fromJson(QJsonDocument::fromJson(
        R"({"id":"00000000-0000-4000-8000-000000000001","createdAt":0.5,"text":"t","heardText":null})").object());
    EXPECT_EQ(read.createdAt, instant("2001-01-01T00:00:00.500Z"));
    EXPECT_FALSE(read.heardText);
    for (const char *json : {R"({"createdAt":0,"text":"t"})",
                             R"({"id":"00000000-0000-4000-8000-000000000001","text":"t"})",
                             R"({"id":"00000000-0000-4000-8000-000000000001","createdAt":0})",
                             R"({"id":"not a uuid","createdAt":0,"text":"t"})",
                             R"({"id":"00000000-0000-4000-8000-000000000001","createdAt":"0","text":"t"})",
                             R"({"id":"00000000-0000-4000-8000-000000000001","createdAt":0,"text":"t","heardText":3})"}) {
        EXPECT_FALSE(failureOf([&] { TranscriptHistoryEntry::fromJson(QJsonDocument::fromJson(json).object()); })
                         .isEmpty())
            << json;
    }
}

} // namespace
