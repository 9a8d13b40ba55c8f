/*
 * Tests the dictionary store against real files: import of an older JSON file, writes, removals,
 * CSV import, export and failure. The fixture opens stores on one path under an isolated folder,
 * gives them a clock that advances with each reading, and counts their signals. Many tests then
 * look at the database through a second, raw connection, so that the list in memory and the stored
 * rows are checked separately. A store loads and imports in its constructor, so older files have
 * to be written before it is created.
 */
#include "IsolatedFolders.h"
#include "../Stores/StoreTestSupport.h"

#include "TextProcessing/PersonalDictionaryStore.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Compared in full with the store's message, so a change of wording there has to be made here too.
const QString kUnreadable = QStringLiteral(
    "An existing data file is unreadable. It has been preserved; restore a backup before saving new items.");

class PersonalDictionaryStoreTest : public IsolatedTest {
protected:
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(folders.path("dict"))); }

    // Path of the older JSON file. The database lies beside it under the same name with .sqlite3
    // added.
    QString legacy() const { return folders.path("dict/personal-dictionary.json"); }

    // The clock and the counters are attached after the constructor has run, so import and loading
    // neither use this clock nor count as signals.
    std::unique_ptr<PersonalDictionaryStore> open()
    {
        auto store = std::make_unique<PersonalDictionaryStore>(legacy());
        // Each write one second after the last, so update order is clear.
        store->setClock([this] { return QDateTime::fromSecsSinceEpoch(1700000000 + ++m_tick, Qt::UTC); });
        // The connections end with the store, but the lambdas write to the fixture, so a store
        // must not outlive its test.
        QObject::connect(store.get(), &PersonalDictionaryStore::entriesChanged, [this] { ++entriesSignals; });
        QObject::connect(store.get(), &PersonalDictionaryStore::lastErrorChanged, [this] { ++errorSignals; });
        return store;
    }

    // One line per entry, such as «gif=GIF manual snippet». Ids are left out and have to be
    // checked on their own.
    static QStringList describe(const QList<DictionaryEntry> &entries)
    {
        QStringList lines;
        for (const DictionaryEntry &e : entries)
            lines << QStringLiteral("%1=%2 %3%4")
                         .arg(e.spoken, e.replacement, dictionaryOriginRawValue(e.origin),
                              e.isSnippet ? QStringLiteral(" snippet") : QString());
        return lines;
    }

    int entriesSignals = 0;
    int errorSignals = 0;

private:
    // Belongs to the fixture and not to a store, so times keep rising when a test opens a second
    // store.
    qint64 m_tick = 0;
};

TEST_F(PersonalDictionaryStoreTest, TheApplicationsStoreUsesTheDefaultPlaces)
{
    // Both have to exist before the store is created, because the default constructor looks for
    // the older file at once. The entry has no origin and is read as manual.
    ASSERT_TRUE(QDir().mkpath(folders.dataHome() + "/Vesparo"));
    writeFile(folders.dataHome() + "/Vesparo/personal-dictionary.json",
              R"([{"id":"00000000-0000-4000-8000-000000000001","spoken":"teh","replacement":"the"}])");
    PersonalDictionaryStore store;
    EXPECT_EQ(describe(store.entries()), QStringList{"teh=the manual"});
    EXPECT_EQ(store.persistence().databaseURL(), folders.dataHome() + "/Vesparo/Quilvo.sqlite3");
    // A raw row is one string with its columns joined by a bar, so this says that one document of
    // the dictionary collection exists, searchable as «teh».
    EXPECT_EQ(RawDatabase(folders.dataHome() + "/Vesparo/Quilvo.sqlite3")
                  .rows("SELECT collection, search_text FROM documents"),
              QStringList{"dictionary|teh"});
}

TEST_F(PersonalDictionaryStoreTest, UpsertTrimsStoresAndUpdatesInPlace)
{
    auto store = open();
    ASSERT_TRUE(store->upsert("  Colour \n", "color", DictionaryOrigin::manual));
    ASSERT_TRUE(store->upsert("teh", "the", DictionaryOrigin::manual));
    // Kept to show that the next write changes this entry instead of replacing it.
    const QUuid colourId = store->entries().first().id;

    // The lookup ignores case, and the new spelling of the spoken form is taken over: «Colour»
    // becomes «colour» at the same position.
    ASSERT_TRUE(store->upsert("colour", "COLOR", DictionaryOrigin::manual));
    EXPECT_EQ(describe(store->entries()), (QStringList{"colour=COLOR manual", "teh=the manual"}));
    EXPECT_EQ(store->entries().first().id, colourId);
    // One signal for each of the three successful writes; the refused ones below must leave the
    // count alone.
    EXPECT_EQ(entriesSignals, 3);
    EXPECT_TRUE(store->lastError().isNull());

    // Blank spoken forms are refused without touching anything.
    for (const QString blank : {"", "   ", "\n\t\r\n"})
        EXPECT_FALSE(store->upsert(blank, "x", DictionaryOrigin::manual));
    EXPECT_EQ(entriesSignals, 3);
    EXPECT_EQ(errorSignals, 0);

    RawDatabase raw(legacy() + ".sqlite3");
    // The update time is that of the third write, 1700000000 + 3. The created column holds a fixed
    // value and not the clock's time, and the search text equals the trimmed spoken form.
    EXPECT_EQ(raw.rows("SELECT id, created, updated, search_text, json_extract(CAST(payload AS TEXT),'$.spoken') "
                       "FROM documents WHERE collection='dictionary' AND id=?",
                       {uuidText(colourId)}),
              QStringList{uuidText(colourId) + "|-62135769600.0|1700000003.0|colour|colour"});

    // A new instance loads the same entries, most recently updated first.
    store.reset();
    auto reopened = open();
    EXPECT_EQ(describe(reopened->entries()), (QStringList{"colour=COLOR manual", "teh=the manual"}));
}

TEST_F(PersonalDictionaryStoreTest, OriginAndSnippetRules)
{
    auto store = open();
    // Compares the spoken form exactly, including case. If nothing matches, an empty entry comes
    // back and the check that uses it fails instead of crashing.
    const auto entry = [&](const QString &spoken) {
        for (const DictionaryEntry &e : store->entries())
            if (e.spoken == spoken)
                return e;
        return DictionaryEntry{};
    };

    // An automatic write never overrides a manual entry, and still reports success.
    ASSERT_TRUE(store->upsert("gif", "GIF", DictionaryOrigin::manual, true));
    // The return value is true even when nothing is written, so the unchanged signal count is what
    // proves that the manual entry was left alone.
    const int before = entriesSignals;
    EXPECT_TRUE(store->upsert("GIF", "jif", DictionaryOrigin::automatic));
    EXPECT_EQ(describe(store->entries()), QStringList{"gif=GIF manual snippet"});
    EXPECT_EQ(entriesSignals, before);

    // Automatic over automatic updates; automatic never makes a snippet.
    ASSERT_TRUE(store->upsert("kubernetes", "k8s", DictionaryOrigin::automatic, true));
    EXPECT_FALSE(entry("kubernetes").isSnippet);
    const QUuid learnedId = entry("kubernetes").id;
    // An update also takes over the capital letter of the spoken form, so the next lookup has to
    // ask for «Kubernetes».
    ASSERT_TRUE(store->upsert("Kubernetes", "K8s", DictionaryOrigin::automatic));
    EXPECT_EQ(describe({entry("Kubernetes")}), QStringList{"Kubernetes=K8s auto"});

    // Manual over automatic turns it manual under the same id.
    ASSERT_TRUE(store->upsert("kubernetes", "Kubernetes", DictionaryOrigin::manual));
    EXPECT_EQ(entry("kubernetes").id, learnedId);
    EXPECT_EQ(entry("kubernetes").origin, DictionaryOrigin::manual);

    // A manual write without a flag keeps the existing one; a new entry is no snippet.
    ASSERT_TRUE(store->upsert("gif", "Graphics Interchange Format", DictionaryOrigin::manual));
    EXPECT_TRUE(entry("gif").isSnippet);
    ASSERT_TRUE(store->upsert("gif", "GIF", DictionaryOrigin::manual, false));
    EXPECT_FALSE(entry("gif").isSnippet);
    // An empty replacement is allowed, unlike an empty spoken form.
    ASSERT_TRUE(store->upsert("addr", "", DictionaryOrigin::manual));
    EXPECT_EQ(describe({entry("addr")}), QStringList{"addr= manual"});
    // Eight writes under different spellings leave three entries: gif, kubernetes and addr.
    EXPECT_EQ(store->entries().size(), 3);
}

TEST_F(PersonalDictionaryStoreTest, AutomaticWritesOverAnImportedAutomaticSnippetClearTheFlag)
{
    // The spaces around « sig » are there to show that the import does not trim, and the null
    // origin of the second entry has to be read as manual.
    writeFile(legacy(), R"([{"id":"00000000-0000-4000-8000-000000000001","spoken":" sig ","replacement":"Best, A",)"
                        R"("origin":"auto","isSnippet":true},)"
                        R"({"id":"00000000-0000-4000-8000-000000000002","spoken":"brb","replacement":"be right back",)"
                        R"("origin":null}])");
    auto store = open();
    ASSERT_TRUE(store->lastError().isNull()) << store->lastError().toStdString();
    // Imported as read, with the defaults for missing keys, ordered by id.
    EXPECT_EQ(describe(store->entries()), (QStringList{" sig =Best, A auto snippet", "brb=be right back manual"}));
    // DISTINCT folds the rows to one, so both entries carry the same fixed value in both columns
    // instead of the time of the import.
    EXPECT_EQ(RawDatabase(legacy() + ".sqlite3").rows("SELECT DISTINCT created, updated FROM documents"),
              QStringList{"-62135769600.0|-62135769600.0"});

    ASSERT_TRUE(store->upsert("sig", "Cheers", DictionaryOrigin::automatic, true));
    // The untrimmed imported form is another spoken form: a new entry, never a snippet.
    EXPECT_EQ(describe(store->entries()).last(), "sig=Cheers auto");
}

TEST_F(PersonalDictionaryStoreTest, RemovalDeletesLegacyCopiesOnlyWhenAskedForSomething)
{
    // An empty list is a readable older file: importing it adds no entries but still leaves the
    // file and a backup, which are what this test needs.
    writeFile(legacy(), "[]");
    auto store = open();
    ASSERT_TRUE(QFileInfo::exists(legacy() + ".migration-backup"));
    for (const char *spoken : {"a", "b", "c"})
        ASSERT_TRUE(store->upsert(spoken, "x", DictionaryOrigin::manual));
    const QUuid b = store->entries().at(1).id;

    // An empty set asks for nothing, so the older file has to survive.
    EXPECT_EQ(store->remove(QSet<QUuid>{}), 0);
    EXPECT_TRUE(QFileInfo::exists(legacy()));

    // One id is enough to delete the older file and its backup, even though it matches no entry
    // and the count stays 0.
    EXPECT_EQ(store->remove(QSet<QUuid>{QUuid::createUuid()}), 0);
    EXPECT_FALSE(QFileInfo::exists(legacy()));
    EXPECT_FALSE(QFileInfo::exists(legacy() + ".migration-backup"));
    EXPECT_FALSE(store->remove(QUuid::createUuid()));

    EXPECT_TRUE(store->remove(b));
    EXPECT_EQ(describe(store->entries()), (QStringList{"a=x manual", "c=x manual"}));
    // The result counts entries that existed: three ids are passed, one of them unknown, and 2
    // comes back.
    EXPECT_EQ(store->remove(QSet<QUuid>{store->entries().at(0).id, store->entries().at(1).id, QUuid::createUuid()}), 2);
    EXPECT_TRUE(store->entries().isEmpty());
    EXPECT_EQ(RawDatabase(legacy() + ".sqlite3").rows("SELECT count(*) FROM documents"), QStringList{"0"});
}

TEST_F(PersonalDictionaryStoreTest, UnknownIdsNeverWaitForTheDatabase)
{
    auto store = open();
    ASSERT_TRUE(store->upsert("a", "x", DictionaryOrigin::manual));
    // Another connection holds the write lock for longer than the busy timeout.
    RawDatabase other(legacy() + ".sqlite3");
    // IMMEDIATE takes the write lock at once. A removal that began a write transaction would wait
    // for it and then report an error, so an id unknown to the list in memory has to be answered
    // without one.
    ASSERT_TRUE(other.exec("BEGIN IMMEDIATE"));
    EXPECT_EQ(store->remove(QSet<QUuid>{QUuid::createUuid()}), 0);
    EXPECT_TRUE(store->lastError().isNull()) << store->lastError().toStdString();
    other.exec("ROLLBACK");
}

TEST_F(PersonalDictionaryStoreTest, AMultiRowRemovalIsAllOrNothing)
{
    auto store = open();
    for (const char *spoken : {"a", "b", "c"})
        ASSERT_TRUE(store->upsert(spoken, "x", DictionaryOrigin::manual));
    // A copy taken before the removal, to compare with the list after it fails.
    const QList<DictionaryEntry> before = store->entries();
    {
        // The delete of the second entry is refused after the first went through.
        RawDatabase raw(legacy() + ".sqlite3");
        // The trigger is stored in the database itself, so it still acts on the store's own
        // connection after this one is closed.
        const QByteArray trigger = "CREATE TRIGGER refuse BEFORE DELETE ON documents WHEN old.id='"
                                   + uuidText(before.at(1).id).toUtf8()
                                   + "' BEGIN SELECT RAISE(ABORT, 'refused'); END";
        ASSERT_TRUE(raw.exec(trigger.constData()));
    }
    // The result is 0 and not 1: a delete that succeeded within the failed transaction does not
    // count.
    EXPECT_EQ(store->remove(QSet<QUuid>{before.at(0).id, before.at(1).id}), 0);
    EXPECT_EQ(store->lastError(), "The item could not be deleted. Please try again.");
    // Memory and database have to agree after the failure, so the list is still complete and the
    // table below still has its three rows.
    EXPECT_EQ(store->entries(), before);
    EXPECT_EQ(RawDatabase(legacy() + ".sqlite3").rows("SELECT count(*) FROM documents"), QStringList{"3"});
}

TEST_F(PersonalDictionaryStoreTest, ImportsCommaSeparatedLines)
{
    auto store = open();
    // The header is skipped, the space before «the» is trimmed, and the quotes around «New York»
    // are removed. A line without a comma and one with a blank spoken form are passed over, which
    // leaves 2.
    EXPECT_EQ(store->importCSV("Spoken,Replacement\nteh, the\n\"New York\",\"NYC\"\nno comma here\n, empty"), 2);
    EXPECT_EQ(describe(store->entries()), (QStringList{"teh=the manual", "New York=NYC manual"}));

    // The cases run one after another on the same store. Each brings a new spoken form, and new
    // entries go to the end, so looking at the last entry is enough.
    const struct {
        QString csv;
        // Counts the writes and not the entries: «dup» given twice counts as 2 but leaves one
        // entry with the later replacement.
        int stored;
        // Shows how a line is split: at the first comma outside quotes, so «a, b, c» gives «a» and
        // «b, c». Doubled quotes stand for one, line breaks and padding inside quotes are kept,
        // and an unclosed quote runs to the end of the text. A header is skipped on a later line
        // too.
        QString last;
    } cases[] = {
        {"a, b, c", 1, "a=b, c manual"},
        {"\"a,b\",c", 1, "a,b=c manual"},
        {"\"say \"\"hi\"\"\",\"Hi, there\"", 1, "say \"hi\"=Hi, there manual"},
        {"\"two\nlines\",\"one\r\nbreak\"", 1, "two\nlines=one\r\nbreak manual"},
        {"q,\"never closed, still\nthe field", 1, "q=never closed, still\nthe field manual"},
        {"x,\" padded \"", 1, "x= padded  manual"},
        {"dup,one\r\ndup,two", 2, "dup=two manual"},
        {"p,1\rq,2\vr,3\fs,4" + QString(QChar(0x0085)) + "t,5" + QChar(0x2028) + "u,6" + QChar(0x2029) + "v,7", 7,
         "v=7 manual"},
        {"w,1\n\"SPOKEN\",header again\n\n   \n", 1, "w=1 manual"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(store->importCSV(c.csv), c.stored) << c.csv.toStdString();
        EXPECT_EQ(describe(store->entries()).last(), c.last) << c.csv.toStdString();
    }
}

TEST_F(PersonalDictionaryStoreTest, RecognitionVocabularyLimits)
{
    auto store = open();
    // An entry without a replacement has nothing to offer the recogniser and must not use up a
    // place in the list.
    ASSERT_TRUE(store->upsert("empty", "", DictionaryOrigin::manual));
    // 48 user-perceived characters, each an e with a combining accent.
    QString accented;
    // 96 UTF-16 units but 48 visible characters, so the entry passes only if the limit counts what
    // the user sees.
    for (int i = 0; i < 48; ++i)
        accented += QStringLiteral("e\u0301");
    // Snippets are accepted up to 48 characters, so this one stays and the next, with 49, is left
    // out. The plain entry after them has 60 and is still taken, as the limit concerns snippets.
    ASSERT_TRUE(store->upsert("s48", accented, DictionaryOrigin::manual, true));
    ASSERT_TRUE(store->upsert("s49", QString(49, QLatin1Char('y')), DictionaryOrigin::manual, true));
    ASSERT_TRUE(store->upsert("plainlong", QString(60, QLatin1Char('z')), DictionaryOrigin::manual));
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(store->upsert(QStringLiteral("w%1").arg(i), QStringLiteral("W%1").arg(i), DictionaryOrigin::manual));

    // The list ends at 40 items: the two long ones and W0 to W37. The entries from w38 on find no
    // place, so earlier entries take precedence.
    QStringList expected{accented, QString(60, QLatin1Char('z'))};
    for (int i = 0; i < 38; ++i)
        expected << QStringLiteral("W%1").arg(i);
    EXPECT_EQ(store->recognitionVocabulary(), expected);
}

TEST_F(PersonalDictionaryStoreTest, ExportIsPrivateAtomicAndNewestFirst)
{
    auto store = open();
    for (const char *spoken : {"one", "two", "three"})
        ASSERT_TRUE(store->upsert(spoken, "x", DictionaryOrigin::manual));
    // The fourth write makes «one» the most recent, followed by «three» and «two». In the store's
    // own list it stays first because it was added first.
    ASSERT_TRUE(store->upsert("one", "updated", DictionaryOrigin::manual));

    const QString target = folders.path("dict/Quilvo-dictionary.json");
    // An existing file with wider permissions shows that the export replaces both the contents and
    // the mode, leaving read and write for the owner alone.
    writeFile(target, "old content that is longer than nothing");
    setMode(target, 0644);
    store->exportTo(target);
    EXPECT_EQ(modeOf(target), 0600u);
    // The hidden files are listed too, as a temporary file could have a name that starts with a
    // dot.
    EXPECT_EQ(QDir(folders.path("dict")).entryList(QDir::Files | QDir::Hidden).filter("Quilvo-dictionary").size(), 1)
        << "no temporary file is left behind";

    const QByteArray bytes = readFile(target);
    EXPECT_FALSE(bytes.contains('\n')) << "compact";
    const QJsonArray exported = QJsonDocument::fromJson(bytes).array();
    QStringList spoken;
    for (const QJsonValue &value : exported)
        spoken << value["spoken"].toString();
    EXPECT_EQ(spoken, (QStringList{"one", "three", "two"}));
    EXPECT_EQ(describe(store->entries()).first(), "one=updated manual") << "the list keeps its own order";
    // An exported item has the same JSON form as the entry itself, so the export can be read back
    // as entries.
    EXPECT_EQ(exported.first().toObject(), store->entries().first().toJson());
    EXPECT_EQ(errorSignals, 0);

    // A failed export is reported to its caller and does not become the store's lasting error, so
    // the store stays usable.
    EXPECT_FALSE(failureOf([&] { store->exportTo(folders.path("missing/folder/out.json")); }).isEmpty());
    EXPECT_TRUE(store->lastError().isNull());
}

TEST_F(PersonalDictionaryStoreTest, AFailedStoreStaysFailed)
{
    // Runs each kind of write against a failed store. The message is checked again after the
    // refusals, because a later error must not cover the original cause.
    const auto expectFailed = [&](PersonalDictionaryStore &store, const QString &message) {
        EXPECT_TRUE(store.entries().isEmpty());
        EXPECT_EQ(store.lastError(), message);
        EXPECT_FALSE(store.upsert("a", "b", DictionaryOrigin::manual));
        EXPECT_EQ(store.lastError(), message);
        EXPECT_EQ(store.remove(QSet<QUuid>{QUuid::createUuid()}), 0);
        EXPECT_EQ(failureOf([&] { store.exportTo(folders.path("out.json")); }), message);
        EXPECT_EQ(store.importCSV("x,y"), 0);
        EXPECT_EQ(store.lastError(), message);
    };

    // The database cannot be opened.
    writeFile(folders.path("plain"), "x");
    PersonalDictionaryStore unopened(folders.path("plain/personal-dictionary.json"));
    ASSERT_FALSE(unopened.lastError().isEmpty());
    // The wording comes from the store itself, so the test asks only that the message stays the
    // same.
    expectFailed(unopened, unopened.lastError());

    // The older file is unreadable: nothing is written and the file and its siblings stay.
    const QByteArray legacyBytes =
        R"([{"id":"00000000-0000-4000-8000-000000000001","spoken":"a","replacement":"b","origin":"robot"}])";
    writeFile(legacy(), legacyBytes);
    {
        auto store = open();
        expectFailed(*store, kUnreadable);
        // The removal inside expectFailed passed an id, which in a working store deletes this
        // file; in a failed one it has to remain.
        EXPECT_TRUE(QFileInfo::exists(legacy()));
    }
    EXPECT_EQ(readFile(legacy()), legacyBytes);
    // The database was created and has its table, but no entry was imported even in part.
    EXPECT_EQ(RawDatabase(legacy() + ".sqlite3").rows("SELECT count(*) FROM documents"), QStringList{"0"});
}

TEST_F(PersonalDictionaryStoreTest, EntryJsonRequiresItsKeys)
{
    // The flag says whether the entry can be read. Id, spoken form and replacement are required;
    // origin and snippet flag may be missing or null. A value of the wrong kind is refused instead
    // of replaced by a default, and «AUTO» fails because the origin is matched with its case.
    const std::pair<const char *, bool> cases[] = {
        {R"({"id":"00000000-0000-4000-8000-000000000001","spoken":"a","replacement":"b"})", true},
        {R"({"id":"00000000-0000-4000-8000-000000000001","spoken":"a","replacement":"b","origin":null,"isSnippet":null})", true},
        {R"({"spoken":"a","replacement":"b"})", false},
        {R"({"id":"not a uuid","spoken":"a","replacement":"b"})", false},
        {R"({"id":"00000000-0000-4000-8000-000000000001","replacement":"b"})", false},
        {R"({"id":"00000000-0000-4000-8000-000000000001","spoken":"a"})", false},
        {R"({"id":"00000000-0000-4000-8000-000000000001","spoken":"a","replacement":"b","origin":"AUTO"})", false},
        {R"({"id":"00000000-0000-4000-8000-000000000001","spoken":"a","replacement":"b","isSnippet":"yes"})", false},
    };
    for (const auto &[json, readable] : cases) {
        // An empty text means that decoding succeeded, so it is compared directly with the
        // expected flag.
        const QString failure = failureOf([&] { LocalDatabase::decode<DictionaryEntry>(json); });
        EXPECT_EQ(failure.isEmpty(), readable) << json << " " << failure.toStdString();
    }
    // Combines an automatic origin with the snippet flag, which upsert would not store, to show
    // that encoding and decoding alone keep both as they are.
    const DictionaryEntry entry{fixedId(7), "Spoken", "Replacement", DictionaryOrigin::automatic, true};
    EXPECT_EQ(LocalDatabase::decode<DictionaryEntry>(LocalDatabase::encode(entry)), entry);
    // The id is written as plain text without braces, in the same form as in the older files.
    EXPECT_EQ(entry.toJson().value("id").toString(), "00000000-0000-4000-8000-000000000007");
    EXPECT_EQ(entry.toJson().value("origin").toString(), "auto");
}

} // namespace
