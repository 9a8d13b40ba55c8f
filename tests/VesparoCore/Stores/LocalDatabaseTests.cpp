/*
 * Exercises LocalDatabase on real files: opening and recognising them, keeping them private, then
 * storing, searching, ordering and removing documents, and transactions and checkpoints. Many
 * tests act through LocalDatabase and then look at the file's bytes and mode or through a separate
 * raw connection, so the result on disk is judged and not only what the class reports. An open
 * ends in one of three ways: the file is used, it is set aside and a new one made, or it is
 * refused and left in place. Two open failures are staged in a child process, whose exit code
 * carries the verdict.
 */
#include "ChildProcess.h"
#include "IsolatedFolders.h"
#include "StoreTestSupport.h"

#include "Persistence/LocalDatabase.h"

#include <QDir>
#include <QRegularExpression>

#include <cmath>
#include <functional>
#include <sys/stat.h>

namespace {

// Expected word for word from both a nested transaction and a blocked checkpoint: two different
// refusals that reach the caller as the same sentence.
const QString kOperationFailed =
    QStringLiteral("A local database operation failed. Please check available disk space and file access.");

// Small whole seconds since 1970 in UTC, so a stored time column can be read off directly: at(2)
// is stored as 2.0.
QDateTime at(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

class LocalDatabaseTest : public IsolatedTest {
protected:
    // The parent folder's name matters: a folder called "Vesparo" is made private on opening, one
    // of another name keeps its mode. Nothing exists at this path until a test opens it.
    QString dbPath() const { return folders.path(QStringLiteral("store/Vesparo/Quilvo.sqlite3")); }

    // Stores a record whose id comes from n, so using the same n again in a collection replaces
    // the document. One time serves as created, updated and the record's own date, and the text is
    // also what searches look at.
    void putSample(LocalDatabase &db, const QString &collection, int n, const QString &text, qint64 updated,
                   std::optional<bool> pinned = std::nullopt)
    {
        SampleRecord record{fixedId(n), text, pinned, at(updated)};
        db.put(record, collection, record.id, at(updated), at(updated), text);
    }

    // Keeps the order of the records, so comparing the result checks the sorting as well as the
    // content.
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
    // The mode is set explicitly because the one mkpath() leaves depends on the umask.
    setMode(folders.path("store/Vesparo"), 0755);
    ASSERT_TRUE(QDir().mkpath(folders.path("other")));
    setMode(folders.path("other"), 0755);

    // The folder's name decides only about the folder: both database files end up at 0600.
    LocalDatabase vesparo(dbPath());
    LocalDatabase other(folders.path("other/x.sqlite3"));
    EXPECT_EQ(modeOf(folders.path("store/Vesparo")), 0700u);
    EXPECT_EQ(modeOf(dbPath()), 0600u);
    EXPECT_EQ(modeOf(folders.path("other")), 0755u);
    EXPECT_EQ(modeOf(folders.path("other/x.sqlite3")), 0600u);
}

TEST_F(LocalDatabaseTest, FilesAreNeverWiderThanOwnerOnlyEvenWithAnOpenUmask)
{
    // With a umask of 0 a new file gets exactly the mode it is created with, so a creation that
    // counts on the umask to drop the group's and others' bits shows up here.
    const mode_t saved = ::umask(0);
    {
        LocalDatabase db(folders.path("fresh/deeper/Vesparo/Quilvo.sqlite3"));
        // The journal files are checked while db is still open, because SQLite deletes both when
        // the last connection closes.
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
    // Staying open, this connection keeps the -wal and -shm files in being, so the second open
    // finds all three files widened.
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
    // The first connection sees the new row, so the second open kept the same file and did not put
    // another in its place.
    EXPECT_EQ(first.count("history"), 2);
}

TEST_F(LocalDatabaseTest, CreatesTheSchemaInWriteAheadMode)
{
    { LocalDatabase db(dbPath()); }
    // Write-ahead mode is recorded in the file itself, so a fresh connection reports it after the
    // one that set it has closed.
    RawDatabase raw(dbPath());
    EXPECT_EQ(raw.rows("PRAGMA journal_mode"), QStringList{"wal"});
    // The filter leaves out SQLite's own entries, such as the automatic indexes behind the primary
    // keys.
    EXPECT_EQ(raw.rows("SELECT type, name, tbl_name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name"),
              (QStringList{"table|documents|documents", "index|documents_created|documents",
                           "index|documents_order|documents", "table|metadata|metadata"}));
    // The last number is the column's place in the primary key: collection first, then id, so an
    // id is unique only within its collection. "notnull" is quoted because it is also an SQL
    // keyword.
    EXPECT_EQ(raw.rows("SELECT name, type, \"notnull\", pk FROM pragma_table_info('documents') ORDER BY cid"),
              (QStringList{"collection|TEXT|1|1", "id|TEXT|1|2", "payload|BLOB|1|0", "created|REAL|1|0",
                           "updated|REAL|1|0", "search_text|TEXT|1|0"}));
    // key=1 drops the row id that SQLite adds to the end of an index. The 1 after "updated" means
    // descending, which suits listing one collection with the newest first.
    EXPECT_EQ(raw.rows("SELECT name, desc FROM pragma_index_xinfo('documents_order') WHERE key=1 ORDER BY seqno"),
              (QStringList{"collection|0", "updated|1"}));
    EXPECT_EQ(raw.rows("SELECT name, desc FROM pragma_index_xinfo('documents_created') WHERE key=1 ORDER BY seqno"),
              (QStringList{"collection|0", "created|0"}));
    EXPECT_EQ(raw.rows("SELECT name, type, pk FROM pragma_table_info('metadata') ORDER BY cid"),
              (QStringList{"key|TEXT|1", "value|TEXT|0"}));
}

TEST_F(LocalDatabaseTest, OpenFailuresKeepTheirTextsAndNeverReplaceTheFile)
{
    // A folder cannot be made below a plain file: the file system's own error.
    writeFile(folders.path("plain"), "x");
    const QString folderError = failureOf([&] { LocalDatabase db(folders.path("plain/Vesparo/Quilvo.sqlite3")); });
    EXPECT_TRUE(folderError.contains("Not a directory")) << folderError.toStdString();

    // A file name longer than the file system allows cannot be created.
    EXPECT_EQ(failureOf([&] { LocalDatabase db(folders.path("Vesparo/") + QString(300, QLatin1Char('n'))); }),
              "The local data file could not be created.");
}

// Files that SQLite cannot use as a database, as a crash, a failing disk or
// a stray program leaves them: each is kept beside itself, byte for byte,
// and a new database takes its place.
TEST_F(LocalDatabaseTest, ADamagedFileIsSetAsideAndANewOneMade)
{
    // Fills a database and gives back its bytes. The text is stored in both the payload and the
    // search column, so 400 rows of 300 letters take at least 240,000 bytes, over 58 pages of
    // 4096; cutting the file to 40 pages therefore does lose data. The checkpoint moves the pages
    // from the journal into the main file, the only one read here.
    const auto filledDatabase = [this](const QString &path) {
        {
            LocalDatabase db(path);
            db.transaction([&] {
                for (int n = 1; n <= 400; ++n)
                    putSample(db, "history", n, QString(300, QLatin1Char('a' + n % 26)), n);
            });
            db.checkpoint();
        }
        return readFile(path);
    };
    const struct {
        const char *name;
        // Returns the bytes to be tested. On the way it may build a real database at the path,
        // which the loop then overwrites.
        std::function<QByteArray(const QString &)> damage;
    } cases[] = {
        {"garbage", [](const QString &) { return QByteArray(4096, 'x'); }},
        {"zeroed header",
         [&](const QString &path) { return QByteArray(100, '\0') + filledDatabase(path).mid(100); }},
        {"truncated", [&](const QString &path) { return filledDatabase(path).left(40 * 4096); }},
        // Marked as ours, so a schema SQLite cannot parse is damage of ours.
        {"our schema unparsable",
         [&](const QString &path) {
             filledDatabase(path);
             // writable_schema lets the UPDATE cut the stored CREATE TABLE text short. The raw
             // connection is a temporary and closes with this statement; closing the last
             // connection also checkpoints the journal, so the edit is in the main file when it is
             // read.
             EXPECT_TRUE(RawDatabase(path).exec(
                 "PRAGMA writable_schema=ON; UPDATE sqlite_master SET sql='CREATE TABLE documents(' "
                 "WHERE name='documents'"));
             return readFile(path);
         }},
        {"torn pages",
         [&](const QString &path) {
             QByteArray bytes = filledDatabase(path);
             // Overwrites the first 512 bytes of pages 8, 11, 14 and so on, counted from 0. The
             // file's header stays intact, so the damage cannot be told from the header alone.
             for (qsizetype at = 8 * 4096; at < bytes.size(); at += 3 * 4096)
                 bytes.replace(at, 512, QByteArray(512, '\xff'));
             return bytes;
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = folders.path(QStringLiteral("%1/Vesparo").arg(QString::fromLatin1(c.name)));
        const QString path = folder + "/Quilvo.sqlite3";
        ASSERT_TRUE(QDir().mkpath(folder));
        const QByteArray damaged = c.damage(path);
        // Journals left over from building the database are removed first, so what is found beside
        // the moved file later can only be the marker text written below.
        QFile::remove(path + "-wal");
        QFile::remove(path + "-shm");
        writeFile(path, damaged);
        writeFile(path + "-wal", "journal of the damaged file");

        LocalDatabase db(path);
        const QString aside = db.setAsidePath();
        // \Q and \E make the path match literally, since its dots would otherwise match any
        // character.
        ASSERT_TRUE(QRegularExpression("^\\Q" + path + "\\E\\.corrupt-\\d{8}T\\d{6}Z$").match(aside).hasMatch())
            << aside.toStdString();
        EXPECT_EQ(readFile(aside), damaged);
        EXPECT_EQ(readFile(aside + "-wal"), "journal of the damaged file") << "the journal stays with its file";
        // An absent notice becomes an empty string, so the check below fails with a message
        // instead of reading an empty optional.
        const QString notice = db.setAsideNotice().value_or(QString());
        EXPECT_TRUE(notice.contains(QFileInfo(aside).fileName()) && notice.contains(folder)) << notice.toStdString();

        // The new file is a working, empty database, marked as ours.
        EXPECT_EQ(db.count("history"), 0);
        putSample(db, "history", 1, "after", 1);
        EXPECT_EQ(texts(db.load<SampleRecord>("history")), QStringList{"after"});
        EXPECT_EQ(RawDatabase(path).rows("PRAGMA application_id"),
                  QStringList{QString::number(LocalDatabase::applicationId)});
        EXPECT_EQ(modeOf(path), 0600u);
        // The notice belongs to the open that moved the file. Opening the new file again, even
        // while db still has it open, moves nothing and has nothing to tell.
        EXPECT_FALSE(LocalDatabase(path).setAsideNotice()) << "a sound file is kept";
    }
}

// Moved aside with nothing made in its place, a damaged file would be
// forgotten: the next open would start an empty database and nobody would
// say where the old one went. Without inodes for the new one, the damaged
// file stays where it is until there is room. Runs in a child with a small
// tmpfs of its own.
TEST_F(LocalDatabaseTest, ADamagedFileStaysUntilANewOneCanBeMade)
{
    ASSERT_TRUE(QDir().mkpath(folders.path("full")));
    const ChildOutcome child = runChildStep({"database-without-inodes", folders.path("full")});
    // 77 is the child's code for having no tmpfs to work with. On CI that fails the test, so the
    // check cannot drop out unnoticed there; elsewhere it is skipped.
    if (child.exited && child.exitCode == 77) {
        if (qEnvironmentVariable("CI") == QLatin1String("true"))
            FAIL() << "no tmpfs could be mounted in a mount namespace of the test's own";
        GTEST_SKIP() << "no tmpfs could be mounted in a mount namespace of the test's own";
    }
    // Checked apart from the code, because a child killed by a signal has no exit code of its own.
    EXPECT_TRUE(child.exited);
    EXPECT_EQ(child.exitCode, 0);
}

// What is not known to be ours is never changed: not its mode, not its
// journal, not its place.
TEST_F(LocalDatabaseTest, WhatIsNotOurDatabaseIsLeftAsItIs)
{
    // Builds a database through the raw connection only, closes it, and gives it mode 0644, so
    // that tightening it to 0600 by mistake would show.
    const auto foreignFile = [this](const QString &name, const char *sql) {
        const QString path = folders.path(name);
        writeFile(path, QByteArray());
        {
            RawDatabase raw(path);
            EXPECT_TRUE(raw.exec(sql));
        }
        setMode(path, 0644);
        return path;
    };
    // Carries no application id, so only its tables tell that it is not ours.
    const QString other = foreignFile("other.db", "CREATE TABLE contacts(name TEXT); INSERT INTO contacts VALUES('x')");
    // Has a table named like ours, but an id of its own, and the id decides.
    const QString marked = foreignFile("marked.db", "PRAGMA application_id=12345; CREATE TABLE documents(x)");
    // SQLite takes a schema it cannot parse for corruption; the id in the
    // header still says whose file it is.
    const QString unparsable = foreignFile(
        "unparsable.db", "PRAGMA application_id=12345; CREATE TABLE contacts(name TEXT); PRAGMA writable_schema=ON; "
                         "UPDATE sqlite_master SET sql='CREATE TABLE contacts(' WHERE name='contacts'");
    // One table that looks like ours is not enough for the file to be adopted.
    const QString metadataOnly = foreignFile("metadata.db", "CREATE TABLE metadata(key TEXT PRIMARY KEY, value TEXT)");
    ASSERT_TRUE(QDir().mkpath(folders.path("folder.db")));
    setMode(folders.path("folder.db"), 0755);
    // Opening a FIFO for reading normally waits until someone writes to it, so its type has to be
    // found out before any such open.
    ASSERT_EQ(::mkfifo(QFile::encodeName(folders.path("fifo.db")).constData(), 0644), 0);

    const struct {
        QString path;
        const char *says;
    } cases[] = {
        {other, "is another program's database"},
        {marked, "is another program's database"},
        {unparsable, "is another program's database"},
        {metadataOnly, "is another program's database"},
        {folders.path("folder.db"), "is a folder, not Quilvo's database file"},
        {folders.path("fifo.db"), "is not a regular file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const QFileInfo before(c.path);
        // Only regular files are read: a folder has no bytes to compare, and reading the FIFO
        // would wait for a writer.
        const QByteArray bytes = before.isFile() ? readFile(c.path) : QByteArray();
        const unsigned mode = modeOf(c.path);
        QString failure;
        // Stays false unless the failure comes as RetryableOpenFailure, the kind that says another
        // attempt may succeed.
        bool retryable = false;
        try {
            LocalDatabase db(c.path);
        } catch (const RetryableOpenFailure &error) {
            retryable = true;
            failure = error.message();
        } catch (const PersistenceFailure &error) {
            failure = error.message();
        }
        EXPECT_TRUE(failure.contains(c.says)) << failure.toStdString();
        EXPECT_TRUE(failure.contains(before.fileName())) << failure.toStdString();
        EXPECT_FALSE(retryable) << "only the user can move it";
        EXPECT_EQ(modeOf(c.path), mode);
        if (before.isFile()) {
            EXPECT_EQ(readFile(c.path), bytes);
        }
        // Merely looking into a foreign database must not leave a journal beside it either.
        for (const char *suffix : {"-wal", "-shm", "-journal"})
            EXPECT_FALSE(QFileInfo::exists(c.path + suffix)) << suffix;
        EXPECT_TRUE(QDir(folders.root()).entryList({"*.corrupt-*"}).isEmpty());
    }
    // "delete" is SQLite's default. Switching to write-ahead mode would have been written into the
    // file and would still be seen here.
    EXPECT_EQ(RawDatabase(other).rows("PRAGMA journal_mode"), QStringList{"delete"});
}

// A database made before files were marked, and an empty file, are ours.
TEST_F(LocalDatabaseTest, OurUnmarkedFilesAreRecognisedAndMarked)
{
    const QString old = folders.path("old.sqlite3");
    writeFile(old, QByteArray());
    {
        RawDatabase raw(old);
        // Both tables have the columns ours have, but no application id is set. The row is there
        // to show that marking the file keeps its content.
        ASSERT_TRUE(raw.exec(
            "CREATE TABLE documents (collection TEXT NOT NULL, id TEXT NOT NULL, payload BLOB NOT NULL, created REAL "
            "NOT NULL, updated REAL NOT NULL, search_text TEXT NOT NULL, PRIMARY KEY(collection,id));"
            "CREATE TABLE metadata (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
            "INSERT INTO documents VALUES('history','00000000-0000-4000-8000-000000000001',"
            "CAST('{\"id\":\"00000000-0000-4000-8000-000000000001\",\"text\":\"kept\"}' AS BLOB),1,1,'kept')"));
    }
    writeFile(folders.path("empty.sqlite3"), QByteArray());
    for (const QString &path : {old, folders.path("empty.sqlite3")}) {
        LocalDatabase db(path);
        // An empty path means the file was adopted where it is, not replaced by a new one.
        EXPECT_TRUE(db.setAsidePath().isEmpty());
        EXPECT_EQ(RawDatabase(path).rows("PRAGMA application_id"),
                  QStringList{QString::number(LocalDatabase::applicationId)});
    }
    EXPECT_EQ(texts(LocalDatabase(old).load<SampleRecord>("history")), QStringList{"kept"});
}

// Permissions are not damage: the file stays where it is, and the failure
// names the reason and can be tried again.
TEST_F(LocalDatabaseTest, AFileThatCannotBeOpenedIsNotTakenForDamaged)
{
    { LocalDatabase db(dbPath()); }
    const QByteArray bytes = readFile(dbPath());
    setMode(dbPath(), 0);
    // The child judges the failure itself and reports it as exit code 0; the parent then checks
    // that neither the file nor its folder changed.
    const ChildOutcome child = runChildStep({"database-unreadable", dbPath()});
    EXPECT_TRUE(child.exited);
    EXPECT_EQ(child.exitCode, 0);
    // The file has to be readable again before its bytes can be compared.
    setMode(dbPath(), 0600);
    EXPECT_EQ(readFile(dbPath()), bytes);
    EXPECT_TRUE(QDir(folders.path("store/Vesparo")).entryList({"*.corrupt-*"}).isEmpty());
}

// A file damaged under a connection of this process is reported, never
// renamed away from under it.
TEST_F(LocalDatabaseTest, ADamagedFileStillInUseIsOnlyReported)
{
    // This connection stays open to the end of the test, which is what makes the file "in use" for
    // the second open.
    LocalDatabase first(dbPath());
    putSample(first, "history", 1, "in use", 1);
    // Moves the row into the main file, so that the damage below hits a complete database.
    first.checkpoint();
    {
        QFile file(dbPath());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // The first 100 bytes are SQLite's file header, without which the file no longer passes
        // for a database. The block closes the file, so the bytes are written out before the
        // second open.
        file.write(QByteArray(100, 'x'));
    }
    const QString failure = failureOf([&] { LocalDatabase second(dbPath()); });
    EXPECT_TRUE(failure.contains("is damaged and could not be set aside (it is in use)")) << failure.toStdString();
    EXPECT_TRUE(QFileInfo::exists(dbPath()));
    EXPECT_TRUE(QDir(folders.path("store/Vesparo")).entryList({"*.corrupt-*"}).isEmpty());
}

TEST_F(LocalDatabaseTest, PutReplacesTheWholeDocument)
{
    LocalDatabase db(dbPath());
    SampleRecord record{fixedId(1), "first", std::nullopt, at(1000)};
    db.put(record, "history", record.id, at(100), at(200), "First Text");
    record.text = "second";
    record.when = at(1700000000);
    // The second put has the same collection and id, so it replaces the row with all its columns,
    // the creation time included: 100 becomes 1700000000.
    db.put(record, "history", record.id, at(1700000000), at(1700000500), "Second Café");
    // The same id in another collection is another document.
    db.put(record, "notes", record.id, at(1), at(2), "notes copy");

    RawDatabase raw(dbPath());
    // The columns count seconds from 1970, but dates inside the payload count from the start of
    // 2001, which is 978307200 seconds later: 1700000000 - 978307200 = 721692800. The search text
    // is stored folded, the payload keeps the text as given.
    EXPECT_EQ(raw.rows("SELECT collection, id, created, updated, search_text, json_extract(CAST(payload AS TEXT),'$.when') "
                       "FROM documents ORDER BY collection"),
              (QStringList{"history|00000000-0000-4000-8000-000000000001|1700000000.0|1700000500.0|second cafe|721692800",
                           "notes|00000000-0000-4000-8000-000000000001|1.0|2.0|notes copy|721692800"}));
    const std::optional<SampleRecord> stored = db.item<SampleRecord>("history", record.id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->text, "second");
    EXPECT_EQ(stored->when, at(1700000000));
    // An unknown id gives an empty optional, not a failure.
    EXPECT_FALSE(db.item<SampleRecord>("history", fixedId(99)));
}

TEST_F(LocalDatabaseTest, FoldingIgnoresCaseAndDiacritics)
{
    const std::pair<const char *, const char *> cases[] = {
        {"Crème Brûlée", "creme brulee"}, {"ÅNGSTRÖM", "angstrom"}, {"Ça Va", "ca va"},
        {"naïve Zoë", "naive zoe"},       {"Plain", "plain"},       {"", ""},
    };
    // Stored search text and queries must be folded alike, or "CAFE" would not find "Café".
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

    // "%" and "_" stand for themselves and are no wildcards: "a%b" finds nothing although "a_b" is
    // stored. An empty query matches the whole collection, newest first, and the "Café" in the
    // notes never appears among the history.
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
        // load() and count() are given the same query and must agree, or a list and its total
        // would drift apart.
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

    // The rows come as 3, 2, 1. A limit below 1 counts as 1 and an offset below 0 as 0, so limit
    // -5 with offset 1 gives just "2". An offset past the end gives an empty list, not a failure.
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
    // Both collections get the same five records, so the different order can only come from the
    // collection's name. Id 5 is stored before id 4, so the order of insertion cannot pass for the
    // order by id.
    for (const QString collection : {"notes", "history"}) {
        putSample(db, collection, 1, "old pinned", 10, true);
        putSample(db, collection, 2, "new unpinned", 50, false);
        putSample(db, collection, 3, "no pin key", 60);
        putSample(db, collection, 5, "tie b", 30, false);
        putSample(db, collection, 4, "tie a", 30, false);
    }
    // Pinned notes come first, then the unpinned, then the record without a pin key, although it
    // was updated last. Within a group the newest leads, and ids settle the tie at 30.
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

    // Removing an id that is not there is no failure and changes nothing.
    db.remove("history", fixedId(99));
    db.remove("history", fixedId(1));
    EXPECT_EQ(texts(db.load<SampleRecord>("history")), QStringList{"b"});
    // Without an id the whole collection goes, but no other one.
    db.remove("history");
    EXPECT_EQ(db.count("history"), 0);
    EXPECT_EQ(db.count("notes"), 1);

    // Created strictly before the date goes; created exactly at it stays.
    for (int n = 1; n <= 3; ++n) {
        // Created and updated times differ on purpose. The updated times are 1, 2 and 3, all
        // before 200, so a removal that went by them would delete every row.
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
    // Valid JSON of the wrong shape: the record's own parser rejects it, and its message reaches
    // the caller unchanged.
    ASSERT_TRUE(raw.exec("INSERT INTO documents VALUES('history','00000000-0000-4000-8000-000000000002',"
                         "CAST('{\"id\":1}' AS BLOB),0,5,'')"));
    EXPECT_EQ(failureOf([&] { db.load<SampleRecord>("history"); }), "sample record is missing a key");

    // An empty payload is reported differently by a list and by a single lookup, so both texts are
    // checked.
    ASSERT_TRUE(raw.exec("UPDATE documents SET payload=X'' WHERE id='00000000-0000-4000-8000-000000000002'"));
    EXPECT_EQ(failureOf([&] { db.load<SampleRecord>("history"); }),
              "A saved item is unreadable. The database has not been replaced.");
    EXPECT_EQ(failureOf([&] { db.item<SampleRecord>("history", fixedId(2)); }), "The saved item could not be loaded.");

    ASSERT_TRUE(raw.exec("UPDATE documents SET payload=CAST('not json' AS BLOB) WHERE id='00000000-0000-4000-8000-000000000002'"));
    // The wording for text that is not JSON is left open; only a failure with some message is
    // required.
    EXPECT_FALSE(failureOf([&] { db.item<SampleRecord>("history", fixedId(2)); }).isEmpty());
    // A broken neighbour does not keep a sound document from being read by its id.
    EXPECT_EQ(db.item<SampleRecord>("history", fixedId(1))->text, "good");

    // Read leniently, only the unreadable documents are left out, by id.
    ASSERT_TRUE(raw.exec("INSERT INTO documents VALUES('history','00000000-0000-4000-8000-000000000003',X'',0,1,'')"));
    QStringList unreadable;
    // The ids are collected in list order, newest update first: document 2 was updated at 5,
    // document 3 at 1.
    EXPECT_EQ(texts(db.loadReadable<SampleRecord>("history", {}, 10, 0, unreadable)), QStringList{"good"});
    EXPECT_EQ(unreadable, (QStringList{"00000000-0000-4000-8000-000000000002", "00000000-0000-4000-8000-000000000003"}));
}

TEST_F(LocalDatabaseTest, TransactionsCommitWholeOrLeaveNoTrace)
{
    LocalDatabase db(dbPath());
    // What the body returns is passed on as the result of transaction().
    const int value = db.transaction([&] {
        putSample(db, "history", 1, "committed", 10);
        return 42;
    });
    EXPECT_EQ(value, 42);

    // An exception from the body undoes its writes and then reaches the caller with its own
    // message.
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
    // SQLite allows no BEGIN inside an open transaction, so the inner call fails before its body
    // runs. The failure then leaves the outer body and rolls that back too, which is why record 3
    // is gone and the count stays 1.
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
    // Makes sure there is something in the journal, or the size of 0 below would prove nothing.
    ASSERT_GT(QFileInfo(dbPath() + "-wal").size(), 0);
    db.checkpoint();
    EXPECT_EQ(QFileInfo(dbPath() + "-wal").size(), 0);
    EXPECT_EQ(db.count("history"), 20);

    // A reader in the middle of a transaction keeps the journal: that is a failure, not a quiet success.
    RawDatabase reader(dbPath());
    ASSERT_TRUE(reader.exec("BEGIN"));
    // A plain BEGIN takes no lock yet; only this first read ties the reader to the current state
    // of the database.
    ASSERT_EQ(reader.rows("SELECT count(*) FROM documents"), QStringList{"20"});
    // Adds a change the reader's state does not include, so the journal cannot be emptied until
    // the reader is done.
    db.remove("history", fixedId(1));
    EXPECT_EQ(failureOf([&] { db.checkpoint(); }), kOperationFailed);
    EXPECT_GT(QFileInfo(dbPath() + "-wal").size(), 0);
    // With the reader's transaction over, the same checkpoint goes through.
    ASSERT_TRUE(reader.exec("COMMIT"));
    db.checkpoint();
    EXPECT_EQ(QFileInfo(dbPath() + "-wal").size(), 0);
}

} // namespace

// Payload dates of older files may hold any number; converting one never
// depends on undefined behaviour.
TEST(LocalDatabaseTimes, PayloadSecondsOfAnySizeGiveADate)
{
    // Payload dates count seconds from this moment, so 0 must give exactly it.
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    EXPECT_EQ(LocalDatabase::fromPayloadSeconds(0), reference);
    // Fractions are kept to the millisecond: 86400.5 seconds are 86400500 ms.
    EXPECT_EQ(LocalDatabase::fromPayloadSeconds(86400.5), reference.addMSecs(86400500));
    // Not a number has no place on the time line and falls back to the reference date.
    EXPECT_EQ(LocalDatabase::fromPayloadSeconds(std::nan("")), reference);
    // HUGE_VAL is infinity on common platforms, so both a huge finite number and an infinite one
    // are tried, in both directions.
    for (const double huge : {1e300, HUGE_VAL}) {
        EXPECT_GT(LocalDatabase::fromPayloadSeconds(huge), QDateTime(QDate(9999, 1, 1), QTime(0, 0), Qt::UTC));
        EXPECT_LT(LocalDatabase::fromPayloadSeconds(-huge), QDateTime(QDate(-9999, 1, 1), QTime(0, 0), Qt::UTC));
    }
    // Beyond the limit the size no longer matters: both numbers end at the same outermost date.
    EXPECT_EQ(LocalDatabase::fromPayloadSeconds(1e300), LocalDatabase::fromPayloadSeconds(2e300));
}
