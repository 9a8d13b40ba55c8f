#include "Audio/RecordingArchive.h"

#include "Audio/AudioFileError.h"
#include "Audio/PrivateFileSystem.h"
#include "Audio/RecordingNames.h"
#include "Platform/AppPaths.h"
#include "Platform/UuidText.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

const QString sessionPrefix = QStringLiteral("session-");

bool countsAsItem(const QString &name)
{
    return (name.size() > 4 && name.endsWith(QLatin1String(".wav"))) || name.startsWith(sessionPrefix);
}

QDateTime fromStatxTime(const struct statx_timestamp &time)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(time.tv_sec) * 1000 + time.tv_nsec / 1'000'000, Qt::UTC);
}

QString parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash == 0)
        return QStringLiteral("/");
    return path.left(slash);
}

// The absolute path with symbolic links, "." and ".." resolved. A part that
// does not exist is taken as written (cleaned), so a path outside the archive
// is told apart from the archive even when one of them is missing.
QString canonical(const QString &path)
{
    char resolved[PATH_MAX];
    if (::realpath(QFile::encodeName(path).constData(), resolved))
        return QFile::decodeName(resolved);
    const int error = errno;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if ((error != ENOENT && error != ENOTDIR) || slash < 0)
        throw AudioFileError::fromErrno(QStringLiteral("Could not find"), path, error);
    const QString base = canonical(slash == 0 ? QStringLiteral("/") : path.left(slash));
    const QString last = path.mid(slash + 1);
    if (last.isEmpty() || last == QLatin1String("."))
        return base;
    if (last == QLatin1String(".."))
        return parentOf(base);
    return base == QLatin1String("/") ? base + last : base + QLatin1Char('/') + last;
}

} // namespace

RecordingArchive::RecordingArchive(const QString &directory, Clock clock, EntryTimesReader timesReader)
    : m_directory(directory.isEmpty() ? AppPaths::pendingRecordingsDirectory() : directory)
    , m_clock(clock ? std::move(clock) : [] { return QDateTime::currentDateTimeUtc(); })
    , m_readTimes(timesReader ? std::move(timesReader) : &RecordingArchive::readEntryTimes)
{
}

QString RecordingArchive::createSessionDirectory(const QUuid &id) const
{
    PrivateFileSystem::makePrivateDirectory(m_directory);
    const QString session = QDir(m_directory).filePath(sessionPrefix + uuidText(id));
    PrivateFileSystem::makePrivateDirectory(session);
    return session;
}

std::optional<RecordingArchive::EntryTimes> RecordingArchive::readEntryTimes(const QString &path)
{
    struct statx info {};
    if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), AT_SYMLINK_NOFOLLOW,
                STATX_TYPE | STATX_MTIME | STATX_BTIME, &info) != 0) {
        if (errno == ENOENT)
            return std::nullopt;
        throw AudioFileError::fromErrno(QStringLiteral("Could not read the properties of"), path, errno);
    }
    EntryTimes times;
    times.isSymLink = S_ISLNK(info.stx_mode);
    if (info.stx_mask & STATX_BTIME)
        times.birthTime = fromStatxTime(info.stx_btime);
    times.modificationTime = fromStatxTime(info.stx_mtime);
    return times;
}

QList<PendingRecording> RecordingArchive::pending() const
{
    const QByteArray folder = QFile::encodeName(m_directory);
    struct stat st {};
    // Missing, also behind a dangling link or below a file: nothing pending.
    if (::stat(folder.constData(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
        return {};
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        throw AudioFileError::fromErrno(QStringLiteral("Could not read"), m_directory, errno);
    QStringList names;
    while (true) {
        errno = 0;
        const dirent *entry = ::readdir(dir);
        if (!entry)
            break;
        const QString name = QFile::decodeName(entry->d_name);
        if (countsAsItem(name))
            names.append(name);
    }
    const int readError = errno;
    ::closedir(dir);
    if (readError != 0)
        throw AudioFileError::fromErrno(QStringLiteral("Could not read"), m_directory, readError);

    QList<PendingRecording> items;
    for (const QString &name : names) {
        const QString path = m_directory + QLatin1Char('/') + name;
        const auto times = m_readTimes(path);
        if (!times || times->isSymLink)
            continue;
        items.append({path, times->birthTime.isValid() ? times->birthTime : times->modificationTime});
    }
    std::stable_sort(items.begin(), items.end(), [](const PendingRecording &a, const PendingRecording &b) {
        return a.createdAt > b.createdAt;
    });
    return items;
}

void RecordingArchive::discard(const QString &item) const
{
    QString path = QDir::isAbsolutePath(item) ? item : QDir::currentPath() + QLatin1Char('/') + item;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    if (!countsAsItem(name) || name.contains(QLatin1Char('/')))
        throw AudioFileError::notInArchiveFolder();

    const QString archive = canonical(QDir(m_directory).absolutePath());
    const QString parent = canonical(parentOf(path));
    if (parent != archive && (parent == QLatin1String("/") || parentOf(parent) != archive))
        throw AudioFileError::notInArchiveFolder();

    PrivateFileSystem::removeWithoutFollowingLinks(parent + QLatin1Char('/') + name);
}

void RecordingArchive::cleanupStalePending(qint64 days) const
{
    QList<PendingRecording> items;
    try {
        items = pending();
    } catch (const AudioFileError &) {
        return;
    }
    const QDateTime cutoff = m_clock().addSecs(-days * 86'400);
    for (const PendingRecording &item : items) {
        if (item.createdAt >= cutoff)
            continue;
        try {
            discard(item.url);
        } catch (const AudioFileError &) {
        }
    }
}
