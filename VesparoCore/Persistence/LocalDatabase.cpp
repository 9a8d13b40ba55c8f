#include "LocalDatabase.h"

#include "Platform/AppPaths.h"
#include "Platform/PrivateFiles.h"
#include "PrivateFile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kUnsupported = QStringLiteral("The local database is unavailable or has an unsupported format.");
const QString kOperationFailed =
    QStringLiteral("A local database operation failed. Please check available disk space and file access.");

// An older data file holds a store's records as one JSON array; a history
// of a hundred thousand takes comes to a few tens of megabytes.
constexpr qint64 legacyFileMaximumBytes = 512LL * 1024 * 1024;

// Seconds between 1970-01-01 and 2001-01-01, both UTC.
constexpr double kReferenceOffset = 978307200.0;

// A prepared statement that is finalized however the operation ends.
class Statement {
public:
    Statement(sqlite3 *connection, const char *sql)
    {
        if (!connection || sqlite3_prepare_v2(connection, sql, -1, &m_statement, nullptr) != SQLITE_OK
            || !m_statement) {
            sqlite3_finalize(m_statement);
            m_statement = nullptr;
            throw PersistenceFailure(kUnsupported);
        }
    }
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    void bindText(int index, const QString &text)
    {
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_text(m_statement, index, utf8.constData(), -1, SQLITE_TRANSIENT);
    }
    void bindBlob(int index, const QByteArray &bytes)
    {
        // An empty payload stays a zero-length blob, never NULL.
        if (bytes.isEmpty())
            sqlite3_bind_zeroblob(m_statement, index, 0);
        else
            sqlite3_bind_blob(m_statement, index, bytes.constData(), static_cast<int>(bytes.size()),
                              SQLITE_TRANSIENT);
    }
    void bindDouble(int index, double value) { sqlite3_bind_double(m_statement, index, value); }
    void bindInt64(int index, std::int64_t value) { sqlite3_bind_int64(m_statement, index, value); }

    int step() { return sqlite3_step(m_statement); }

    // Column 0 as bytes; empty when SQLite hands back no bytes.
    QByteArray payload() const
    {
        const void *data = sqlite3_column_blob(m_statement, 0);
        const int size = sqlite3_column_bytes(m_statement, 0);
        if (!data || size <= 0)
            return {};
        return QByteArray(static_cast<const char *>(data), size);
    }
    std::int64_t int64() const { return sqlite3_column_int64(m_statement, 0); }
    QString text(int column = 0) const
    {
        const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
        return data ? QString::fromUtf8(data, sqlite3_column_bytes(m_statement, column)) : QString();
    }

private:
    sqlite3_stmt *m_statement = nullptr;
};

[[noreturn]] void failWithErrno(const QString &action, const QString &path, int error)
{
    throw RetryableOpenFailure(PrivateFile::describe(action, path, error));
}

// Creates the folder and its missing parents; new folders are private (0700).
void makeFolders(const QString &folder)
{
    if (const int error = PrivateFiles::makeDirectory(folder))
        failWithErrno(QStringLiteral("Could not create the folder"), folder, error);
}

using FileIdentity = std::pair<std::uint64_t, std::uint64_t>;

// How many connections of this process each database file has open now: a
// file in use passed the full check when the first of them opened it, and
// is never renamed from under them. An open file keeps its inode, so the
// identity cannot pass to another file meanwhile.
struct OpenFiles {
    std::mutex lock;
    std::map<FileIdentity, int> open;
};

OpenFiles &openFiles()
{
    // Never destroyed: a connection of another thread may close while the
    // program ends.
    static auto *files = new OpenFiles;
    return *files;
}

const QString kDiskFull = QStringLiteral(
    "The local database could not be prepared because the disk is full. Nothing was replaced; "
    "Quilvo tries again the next time it saves.");

// “<name>” in “<folder>”, as the user is told where a file is.
QString placeOf(const QString &path)
{
    const QFileInfo file(path);
    return QStringLiteral("“%1” in “%2”").arg(file.fileName(), QDir::toNativeSeparators(file.absolutePath()));
}

QString leftAlone(const QString &what)
{
    return what
        + QStringLiteral(" It has been left as it is; History, Notes and the Dictionary cannot be saved until it is "
                         "moved elsewhere.");
}

bool isDamage(int code)
{
    return (code & 0xff) == SQLITE_NOTADB || (code & 0xff) == SQLITE_CORRUPT;
}

// Why an SQLite call failed: the system's own words where a system call
// failed, else SQLite's.
QString reasonOf(sqlite3 *db, int code)
{
    const int systemError = db ? sqlite3_system_errno(db) : 0;
    if (systemError != 0 && (code & 0xff) != SQLITE_BUSY && (code & 0xff) != SQLITE_LOCKED)
        return PrivateFiles::errorText(systemError);
    return QString::fromUtf8(sqlite3_errstr(code));
}

[[noreturn]] void cannotOpen(const QString &reason)
{
    throw RetryableOpenFailure(
        QStringLiteral("The local database could not be opened: %1. Your existing files have not been replaced.")
            .arg(reason));
}

// Runs one statement, handing each row to `row`; SQLITE_OK, or the code that stopped it.
int query(sqlite3 *db, const char *sql, const std::function<void(sqlite3_stmt *)> &row)
{
    sqlite3_stmt *statement = nullptr;
    int code = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    while (code == SQLITE_OK) {
        const int step = sqlite3_step(statement);
        if (step == SQLITE_ROW)
            row(statement);
        else
            code = step == SQLITE_DONE ? SQLITE_OK : step;
        if (step != SQLITE_ROW)
            break;
    }
    // The step's extended code; finalize would repeat it.
    sqlite3_finalize(statement);
    return code;
}

QString columnText(sqlite3_stmt *statement, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(statement, column)) : QString();
}

// Creates an empty file exclusively with 0600 (the umask can only narrow it);
// one that appeared meanwhile is fine. True when this call made it.
bool createEmptyFile(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    if (errno == EEXIST)
        return false;
    if (errno == ENOSPC || errno == EDQUOT)
        throw RetryableOpenFailure(kDiskFull);
    throw RetryableOpenFailure(QStringLiteral("The local data file could not be created."));
}

// The application id in the file's header (big-endian at offset 68), when
// the file starts with SQLite's header; none when it does not, or is too
// short to hold one. Read before SQLite parses anything: another program's
// file whose schema SQLite cannot parse is still another program's.
std::optional<std::int32_t> headerApplicationId(const QByteArray &path)
{
    // Followed like SQLite follows it; never waits on a pipe put there meanwhile.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        cannotOpen(PrivateFiles::errorText(errno));
    unsigned char header[100];
    std::size_t filled = 0;
    while (filled < sizeof header) {
        const ssize_t got = ::read(fd, header + filled, sizeof header - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            cannotOpen(PrivateFiles::errorText(error));
        }
        if (got == 0)
            break;
        filled += std::size_t(got);
    }
    ::close(fd);
    static constexpr char magic[] = "SQLite format 3";  // with its terminating zero: 16 bytes
    if (filled < sizeof header || std::memcmp(header, magic, sizeof magic) != 0)
        return std::nullopt;
    return std::int32_t(std::uint32_t(header[68]) << 24 | std::uint32_t(header[69]) << 16
                        | std::uint32_t(header[70]) << 8 | std::uint32_t(header[71]));
}

// Renames each pair in order, or none of them: after a failure, what moved
// is put back. 0, or the failure's error.
int renameTogether(const std::vector<std::pair<QString, QString>> &moves)
{
    for (std::size_t done = 0; done < moves.size(); ++done) {
        if (const int error = PrivateFiles::renameWithoutReplacing(moves[done].first, moves[done].second)) {
            while (done-- > 0)
                PrivateFiles::renameWithoutReplacing(moves[done].second, moves[done].first);
            return error;
        }
    }
    return 0;
}

// A damaged file and its journal, from `from` to `to`. The journal moves
// first and stays with its file: left beside a new database, SQLite would
// replay the damaged file's pages into it.
std::vector<std::pair<QString, QString>> damagedFileMoves(const QString &from, const QString &to)
{
    std::vector<std::pair<QString, QString>> moves;
    for (const QString &suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        if (PrivateFiles::entryExists(from + suffix))
            moves.emplace_back(from + suffix, to + suffix);
    }
    moves.emplace_back(from, to);
    return moves;
}

struct SetAsideListener {
    std::mutex lock;
    std::function<void(const QString &)> listener;
};

SetAsideListener &setAsideListener()
{
    // Never destroyed, like the open files.
    static auto *listener = new SetAsideListener;
    return *listener;
}

std::optional<FileIdentity> identityOf(const QByteArray &path)
{
    struct stat info {};
    if (::stat(path.constData(), &info) != 0)
        return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino};
}

} // namespace

LocalDatabase::LocalDatabase(const QString &url)
    : m_url(url)
{
    open();
}

LocalDatabase::~LocalDatabase()
{
    if (m_connection)
        sqlite3_close_v2(m_connection);
    if (m_file) {
        OpenFiles &files = openFiles();
        const std::lock_guard hold(files.lock);
        if (--files.open[*m_file] <= 0)
            files.open.erase(*m_file);
    }
}

QString LocalDatabase::defaultURL()
{
    return AppPaths::databaseFile();
}

std::optional<QString> LocalDatabase::setAsideNotice() const
{
    if (m_setAsidePath.isEmpty())
        return std::nullopt;
    return QStringLiteral("Quilvo's database was damaged and could not be read. It was kept as %1, and a new, empty "
                          "database was started for History, Notes and the Dictionary.")
        .arg(placeOf(m_setAsidePath));
}

void LocalDatabase::open()
{
    const QFileInfo file(m_url);
    const QString folder = QDir::cleanPath(file.absolutePath());
    makeFolders(folder);
    if (QFileInfo(folder).fileName() == QLatin1String("Vesparo")
        && ::chmod(QFile::encodeName(folder).constData(), 0700) != 0)
        failWithErrno(QStringLiteral("Could not protect the folder"), folder, errno);

    // Nothing at the location is changed before it is known to be ours.
    const QByteArray path = QFile::encodeName(m_url);
    const QString where = QStringLiteral("“%1” in “%2”").arg(file.fileName(), QDir::toNativeSeparators(folder));
    struct stat info {};
    if (::stat(path.constData(), &info) != 0) {
        // A name too long for the file system cannot name a file either.
        if (errno != ENOENT && errno != ENAMETOOLONG)
            cannotOpen(PrivateFiles::errorText(errno));
        createEmptyFile(path);
    } else if (!S_ISREG(info.st_mode)) {
        throw PersistenceFailure(leftAlone(where
                                           + (S_ISDIR(info.st_mode)
                                                  ? QStringLiteral(" is a folder, not Quilvo's database file.")
                                                  : QStringLiteral(" is not a regular file, so it cannot be "
                                                                   "Quilvo's database."))));
    }

    OpenFiles &files = openFiles();
    const std::lock_guard hold(files.lock);
    std::optional<FileIdentity> identity = identityOf(path);
    if (!identity)
        cannotOpen(PrivateFiles::errorText(errno));
    std::int32_t foundId = 0;
    const auto users = files.open.find(*identity);
    const bool inUse = users != files.open.end() && users->second > 0;
    switch (inspect(inUse, foundId)) {
    case Found::ours:
        break;
    case Found::foreign:
        throw PersistenceFailure(leftAlone(where + QStringLiteral(" is another program's database, not Quilvo's.")));
    case Found::damaged: {
        QString reason = QStringLiteral("it is in use");
        if (inUse || !setAside(reason))
            throw PersistenceFailure(leftAlone(
                QStringLiteral("The local database %1 is damaged and could not be set aside (%2).").arg(where, reason)));
        bool made = false;
        const bool hadRollbackJournal = PrivateFiles::entryExists(m_url + QStringLiteral("-journal"));
        try {
            made = createEmptyFile(path);
            identity = identityOf(path);
            if (!identity)
                cannotOpen(PrivateFiles::errorText(errno));
            connect(true);
        } catch (const RetryableOpenFailure &failure) {
            // Without a new database in its place, the next open would make
            // an empty one and nobody would learn where the damaged file
            // went: it goes back, and is set aside once a new one can be made.
            putBack(made, !hadRollbackJournal);
            const QString what =
                m_setAsidePath.isEmpty()
                    ? QStringLiteral("The local database %1 is damaged and was left as it is: a new one could not be "
                                     "made in its place.")
                          .arg(where)
                    : QStringLiteral("Quilvo's database was damaged and could not be read. It was kept as %1.")
                          .arg(placeOf(m_setAsidePath));
            throw RetryableOpenFailure(what + QLatin1Char(' ') + failure.message());
        }
        m_file = identity;
        ++files.open[*identity];
        qWarning().noquote() << "Quilvo: the local database was damaged; it was kept as" << m_setAsidePath
                             << "and a new one was made";
        SetAsideListener &told = setAsideListener();
        const std::lock_guard holdListener(told.lock);
        if (told.listener)
            told.listener(*setAsideNotice());
        return;
    }
    }
    connect(foundId != applicationId);
    m_file = identity;
    ++files.open[*identity];
}

void LocalDatabase::setSetAsideListener(std::function<void(const QString &notice)> listener)
{
    SetAsideListener &told = setAsideListener();
    const std::lock_guard hold(told.lock);
    told.listener = std::move(listener);
}

LocalDatabase::Found LocalDatabase::inspect(bool checked, std::int32_t &foundId) const
{
    const QByteArray path = QFile::encodeName(m_url);
    if (const std::optional<std::int32_t> marked = headerApplicationId(path);
        marked && *marked != 0 && *marked != applicationId)
        return Found::foreign;
    sqlite3 *db = nullptr;
    // Read only: a file of another program is never written, not even to
    // roll back its journal.
    const int opened = sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr);
    const std::unique_ptr<sqlite3, int (*)(sqlite3 *)> closing(db, sqlite3_close_v2);
    if (opened != SQLITE_OK) {
        if (isDamage(opened))
            return Found::damaged;
        cannotOpen(reasonOf(db, opened));
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 2500);
    const auto check = [db](int code) {
        if (code != SQLITE_OK && !isDamage(code))
            cannotOpen(reasonOf(db, code));
        return code == SQLITE_OK;
    };

    // The first read of the file: a file that is no database fails here.
    QStringList tables;
    if (!check(query(db, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'",
                     [&tables](sqlite3_stmt *row) { tables << columnText(row, 0); })))
        return Found::damaged;
    if (!check(query(db, "PRAGMA application_id",
                     [&foundId](sqlite3_stmt *row) { foundId = sqlite3_column_int(row, 0); })))
        return Found::damaged;
    QStringList columns;
    if (tables.contains(QLatin1String("documents"))
        && !check(query(db, "SELECT name FROM pragma_table_info('documents') ORDER BY cid",
                        [&columns](sqlite3_stmt *row) { columns << columnText(row, 0); })))
        return Found::damaged;

    // Files from before the application id was written are recognised by
    // holding our tables and nothing else.
    static const QStringList ourColumns{QStringLiteral("collection"), QStringLiteral("id"),
                                        QStringLiteral("payload"),    QStringLiteral("created"),
                                        QStringLiteral("updated"),    QStringLiteral("search_text")};
    const bool onlyOurTables = std::all_of(tables.cbegin(), tables.cend(), [](const QString &table) {
        return table == QLatin1String("documents") || table == QLatin1String("metadata");
    });
    const bool ours = foundId == applicationId
        || (foundId == 0
            && (tables.isEmpty() || (onlyOurTables && tables.contains(QLatin1String("documents")) && columns == ourColumns)));
    if (!ours)
        return Found::foreign;

    if (checked)
        return Found::ours;
    // The check reads every page, on the start's path: a history too large
    // to read within the budget is taken as it is (damage there still shows
    // as an error of the page that meets it).
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
    sqlite3_progress_handler(
        db, 2000,
        [](void *until) {
            return int(std::chrono::steady_clock::now() > *static_cast<const std::chrono::steady_clock::time_point *>(until));
        },
        &deadline);
    QString verdict;
    const int checkedAll = query(db, "PRAGMA quick_check(1)", [&verdict](sqlite3_stmt *row) { verdict = columnText(row, 0); });
    sqlite3_progress_handler(db, 0, nullptr, nullptr);
    if (checkedAll == SQLITE_INTERRUPT)
        return Found::ours;
    if (!check(checkedAll))
        return Found::damaged;
    return verdict == QLatin1String("ok") ? Found::ours : Found::damaged;
}

bool LocalDatabase::setAside(QString &reason)
{
    const QString target = PrivateFiles::asidePath(m_url);
    if (const int error = renameTogether(damagedFileMoves(m_url, target))) {
        reason = PrivateFiles::errorText(error);
        return false;
    }
    m_setAsidePath = target;
    return true;
}

void LocalDatabase::putBack(bool madeNewFile, bool madeRollbackJournal)
{
    // What the failed start of the new database left: a write-ahead journal
    // appeared after the damaged file's moved away, so it is this open's
    // own. A rollback journal left beside the damaged file would be played
    // into it at the next open.
    for (const QString &suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")})
        PrivateFiles::removeIfPresent(m_url + suffix);
    if (madeRollbackJournal)
        PrivateFiles::removeIfPresent(m_url + QStringLiteral("-journal"));
    if (madeNewFile)
        PrivateFiles::removeIfPresent(m_url);
    if (renameTogether(damagedFileMoves(m_setAsidePath, m_url)) == 0)
        m_setAsidePath.clear();
}

void LocalDatabase::connect(bool markAsOurs)
{
    const QByteArray path = QFile::encodeName(m_url);
    if (::chmod(path.constData(), 0600) != 0)
        failWithErrno(QStringLiteral("Could not protect"), m_url, errno);

    sqlite3 *connection = nullptr;
    const int opened = sqlite3_open_v2(path.constData(), &connection,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (opened != SQLITE_OK) {
        const QString reason = reasonOf(connection, opened);
        if (connection)
            sqlite3_close(connection);
        m_connection = nullptr;
        cannotOpen(reason);
    }
    m_connection = connection;
    sqlite3_busy_timeout(m_connection, 2500);

    static const char *const setup[] = {
        "PRAGMA journal_mode=WAL",
        "PRAGMA synchronous=FULL",
        "PRAGMA secure_delete=ON",
        // Searches scan a whole collection; reading the file through a
        // mapping instead of one read call per page makes a search of a
        // large history several times faster, without a private copy of
        // the pages in this process's memory.
        "PRAGMA mmap_size=268435456",
        "CREATE TABLE IF NOT EXISTS documents (collection TEXT NOT NULL, id TEXT NOT NULL, payload BLOB NOT NULL, "
        "created REAL NOT NULL, updated REAL NOT NULL, search_text TEXT NOT NULL, PRIMARY KEY(collection,id))",
        "CREATE INDEX IF NOT EXISTS documents_order ON documents(collection,updated DESC)",
        // Pruning by age, and counting a collection from its smallest index.
        "CREATE INDEX IF NOT EXISTS documents_created ON documents(collection,created)",
        "CREATE TABLE IF NOT EXISTS metadata (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
    };
    const QByteArray markOurs = "PRAGMA application_id=" + QByteArray::number(applicationId);
    std::vector<const char *> steps(std::begin(setup), std::end(setup));
    if (markAsOurs)
        steps.push_back(markOurs.constData());
    for (const char *sql : steps) {
        const int code = sqlite3_exec(m_connection, sql, nullptr, nullptr, nullptr);
        if (code == SQLITE_OK)
            continue;
        const int extended = sqlite3_extended_errcode(m_connection);
        const QString reason = reasonOf(m_connection, extended);
        const int systemError = sqlite3_system_errno(m_connection);
        sqlite3_close(m_connection);
        m_connection = nullptr;
        // The journal's index is sized by writing to it: a full disk can
        // also show as an I/O error with the system's ENOSPC.
        if ((code & 0xff) == SQLITE_FULL || systemError == ENOSPC || systemError == EDQUOT)
            throw RetryableOpenFailure(kDiskFull);
        throw RetryableOpenFailure(
            QStringLiteral("The local database could not be prepared: %1. Your existing files have not been replaced.")
                .arg(reason));
    }
    restrictSidecars();
}

void LocalDatabase::restrictSidecars()
{
    for (const QString &path : {m_url, m_url + QStringLiteral("-wal"), m_url + QStringLiteral("-shm")}) {
        const QByteArray native = QFile::encodeName(path);
        struct stat info {};
        if (::stat(native.constData(), &info) == 0)
            ::chmod(native.constData(), 0600);
    }
}

QString LocalDatabase::fold(const QString &text)
{
    // Drop the combining marks of the canonical decomposition, then fold case.
    const QList<uint> points = text.normalized(QString::NormalizationForm_D).toUcs4();
    QList<uint> kept;
    kept.reserve(points.size());
    for (uint point : points) {
        if (QChar::category(static_cast<char32_t>(point)) != QChar::Mark_NonSpacing)
            kept.append(point);
    }
    const QString bare = QString::fromUcs4(reinterpret_cast<const char32_t *>(kept.constData()), kept.size());
    return bare.normalized(QString::NormalizationForm_C).toCaseFolded();
}

double LocalDatabase::columnSeconds(const QDateTime &time)
{
    return static_cast<double>(time.toMSecsSinceEpoch()) / 1000.0;
}

double LocalDatabase::payloadSeconds(const QDateTime &time)
{
    return columnSeconds(time) - kReferenceOffset;
}

QDateTime LocalDatabase::fromPayloadSeconds(double seconds)
{
    // Far beyond any real date; keeps the conversion to milliseconds defined
    // for whatever an older payload holds.
    constexpr double limit = 1e12;
    if (std::isnan(seconds))
        seconds = 0;
    seconds = std::clamp(seconds, -limit, limit);
    return QDateTime::fromMSecsSinceEpoch(qRound64((seconds + kReferenceOffset) * 1000.0), Qt::UTC);
}

QJsonValue LocalDatabase::parseJson(const QByteArray &bytes)
{
    // Wrapped so that any JSON value, not only objects and arrays, can be read.
    QJsonParseError error {};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray("[") + bytes + QByteArray("]"), &error);
    if (error.error != QJsonParseError::NoError || document.array().size() != 1)
        throw PersistenceFailure(QStringLiteral("The data could not be read because it is not valid JSON."));
    return document.array().first();
}

void LocalDatabase::putPayload(const QByteArray &payload, const QString &collection, const QUuid &id,
                               double created, double updated, const QString &search)
{
    Statement statement(m_connection,
                        "INSERT INTO documents(collection,id,payload,created,updated,search_text) VALUES(?,?,?,?,?,?) "
                        "ON CONFLICT(collection,id) DO UPDATE SET payload=excluded.payload,created=excluded.created,"
                        "updated=excluded.updated,search_text=excluded.search_text");
    statement.bindText(1, collection);
    statement.bindText(2, uuidText(id));
    statement.bindBlob(3, payload);
    statement.bindDouble(4, created);
    statement.bindDouble(5, updated);
    statement.bindText(6, fold(search));
    if (statement.step() != SQLITE_DONE)
        throw PersistenceFailure(
            QStringLiteral("Your changes could not be saved. They remain in the editor; retry or export them."));
    restrictSidecars();
}

QString LocalDatabase::unreadableItemMessage()
{
    return QStringLiteral("A saved item is unreadable. The database has not been replaced.");
}

void LocalDatabase::loadPayloads(const QString &collection, const QString &query, std::int64_t limit,
                                 std::int64_t offset, const std::function<void(const QString &, const QByteArray &)> &row)
{
    // Pinned notes come first, which sorts the whole collection. Elsewhere
    // a page is read in the order index and stops when it is full. A payload
    // that is not JSON sorts as unpinned: json_extract would fail the page.
    const bool pinnedFirst = collection == QLatin1String("notes");
    Statement statement(m_connection,
                        pinnedFirst
                            ? "SELECT payload,id FROM documents WHERE collection=? AND instr(lower(search_text),lower(?)) > 0 "
                              "ORDER BY CASE WHEN json_valid(CAST(payload AS TEXT)) "
                              "THEN json_extract(CAST(payload AS TEXT),'$.isPinned') "
                              "ELSE 0 END DESC,updated DESC,id LIMIT ? OFFSET ?"
                            : "SELECT payload,id FROM documents WHERE collection=? AND instr(lower(search_text),lower(?)) > 0 "
                              "ORDER BY updated DESC,id LIMIT ? OFFSET ?");
    statement.bindText(1, collection);
    statement.bindText(2, fold(query));
    statement.bindInt64(3, limit < 1 ? 1 : limit);
    statement.bindInt64(4, offset < 0 ? 0 : offset);
    for (;;) {
        const int result = statement.step();
        if (result == SQLITE_DONE)
            return;
        if (result != SQLITE_ROW)
            throw PersistenceFailure(QStringLiteral("Saved items could not be loaded."));
        row(statement.text(1), statement.payload());
    }
}

std::optional<QByteArray> LocalDatabase::itemPayload(const QString &collection, const QUuid &id)
{
    Statement statement(m_connection, "SELECT payload FROM documents WHERE collection=? AND id=?");
    statement.bindText(1, collection);
    statement.bindText(2, uuidText(id));
    const int result = statement.step();
    if (result == SQLITE_DONE)
        return std::nullopt;
    const QByteArray payload = result == SQLITE_ROW ? statement.payload() : QByteArray();
    if (payload.isEmpty())
        throw PersistenceFailure(QStringLiteral("The saved item could not be loaded."));
    return payload;
}

std::int64_t LocalDatabase::count(const QString &collection, const QString &query)
{
    // Without a query every document matches: the keys alone are counted,
    // instead of folding every document's text.
    Statement statement(m_connection,
                        query.isEmpty()
                            ? "SELECT count(*) FROM documents WHERE collection=?"
                            : "SELECT count(*) FROM documents WHERE collection=? AND instr(lower(search_text),lower(?)) > 0");
    statement.bindText(1, collection);
    if (!query.isEmpty())
        statement.bindText(2, fold(query));
    if (statement.step() != SQLITE_ROW)
        throw PersistenceFailure(QStringLiteral("Saved items could not be counted."));
    return statement.int64();
}

QSet<QUuid> LocalDatabase::ids(const QString &collection)
{
    Statement statement(m_connection, "SELECT id FROM documents WHERE collection=?");
    statement.bindText(1, collection);
    QSet<QUuid> ids;
    for (;;) {
        const int result = statement.step();
        if (result == SQLITE_DONE)
            return ids;
        const QUuid id = result == SQLITE_ROW ? QUuid::fromString(statement.text()) : QUuid();
        if (id.isNull())
            throw PersistenceFailure(QStringLiteral("Saved items could not be loaded."));
        ids.insert(id);
    }
}

bool LocalDatabase::contains(const QString &collection, const QUuid &id)
{
    Statement statement(m_connection, "SELECT 1 FROM documents WHERE collection=? AND id=?");
    statement.bindText(1, collection);
    statement.bindText(2, uuidText(id));
    const int result = statement.step();
    if (result != SQLITE_ROW && result != SQLITE_DONE)
        throw PersistenceFailure(QStringLiteral("Saved items could not be loaded."));
    return result == SQLITE_ROW;
}

void LocalDatabase::remove(const QString &collection, const std::optional<QUuid> &id)
{
    Statement statement(m_connection, id ? "DELETE FROM documents WHERE collection=? AND id=?"
                                         : "DELETE FROM documents WHERE collection=?");
    statement.bindText(1, collection);
    if (id)
        statement.bindText(2, uuidText(*id));
    if (statement.step() != SQLITE_DONE)
        throw PersistenceFailure(QStringLiteral("The item could not be deleted. Please try again."));
}

void LocalDatabase::removeCreatedBefore(const QString &collection, const QDateTime &date)
{
    Statement statement(m_connection, "DELETE FROM documents WHERE collection=? AND created < ?");
    statement.bindText(1, collection);
    statement.bindDouble(2, columnSeconds(date));
    if (statement.step() != SQLITE_DONE)
        throw PersistenceFailure(QStringLiteral("Older saved items could not be removed."));
}

void LocalDatabase::checkpoint()
{
    // The pragma answers SQLITE_OK even when a reader blocked it and the
    // journal still holds the deleted text; the call reports that as busy.
    if (!m_connection
        || sqlite3_wal_checkpoint_v2(m_connection, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) != SQLITE_OK)
        throw PersistenceFailure(kOperationFailed);
}

void LocalDatabase::execute(const char *sql)
{
    if (!m_connection || sqlite3_exec(m_connection, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw PersistenceFailure(kOperationFailed);
}

void LocalDatabase::begin()
{
    execute("BEGIN IMMEDIATE");
}

void LocalDatabase::runInTransaction(const std::function<void()> &body)
{
    try {
        body();
    } catch (...) {
        rollback();
        throw;
    }
}

void LocalDatabase::commit()
{
    if (sqlite3_exec(m_connection, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        rollback();
        throw PersistenceFailure(kOperationFailed);
    }
    restrictSidecars();
}

void LocalDatabase::rollback()
{
    sqlite3_exec(m_connection, "ROLLBACK", nullptr, nullptr, nullptr);
}

QString LocalDatabase::migrationKey(const QString &collection)
{
    return QStringLiteral("migration-v1-") + collection;
}

QString LocalDatabase::unreadableLegacyMessage()
{
    return QStringLiteral(
        "An existing data file is unreadable. It has been preserved; restore a backup before saving new items.");
}

bool LocalDatabase::isMigrated(const QString &key)
{
    Statement statement(m_connection, "SELECT value FROM metadata WHERE key=?");
    statement.bindText(1, key);
    return statement.step() == SQLITE_ROW;
}

void LocalDatabase::markMigration(const QString &key)
{
    Statement statement(m_connection, "INSERT OR REPLACE INTO metadata(key,value) VALUES(?, 'complete')");
    statement.bindText(1, key);
    if (statement.step() != SQLITE_DONE)
        throw PersistenceFailure(QStringLiteral("Migration could not be committed."));
}

bool LocalDatabase::legacyFileIsMissing(const QString &from)
{
    const int status = PrivateFiles::entryStatus(from);
    if (status == 0)
        return false;
    if (status == ENOENT || status == ENOTDIR)
        return true;
    throw PersistenceFailure(unreadableLegacyMessage());
}

QByteArray LocalDatabase::readLegacyFile(const QString &from)
{
    return PrivateFile::read(from, legacyFileMaximumBytes);
}

void LocalDatabase::backUpLegacyFile(const QString &from)
{
    const QString backup = from + QStringLiteral(".migration-backup");
    if (QFileInfo::exists(backup))
        return;
    const QByteArray bytes = PrivateFile::read(from, legacyFileMaximumBytes);
    try {
        // Written whole or not at all, so a failed attempt never leaves a
        // truncated backup that later attempts would keep.
        PrivateFile::writeAtomically(backup, bytes);
    } catch (const PersistenceFailure &) {
        throw PersistenceFailure(QStringLiteral("A migration backup could not be created."));
    }
}
