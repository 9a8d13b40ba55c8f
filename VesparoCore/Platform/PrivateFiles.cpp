#include "Platform/PrivateFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Temporaries are ".quilvo-tmp-" and six characters from mkostemp: short
// enough for a destination name at the file-system limit, and never a plain
// name, so no listing of stored files mistakes one for data.
constexpr char temporaryPrefix[] = ".quilvo-tmp-";
constexpr std::size_t temporaryPrefixLength = sizeof temporaryPrefix - 1;
constexpr std::size_t temporaryNameLength = temporaryPrefixLength + 6;

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// Writes every byte, resuming after short writes and signals.
bool writeFully(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

bool lockExclusively(int fd, bool wait)
{
    for (;;) {
        if (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Empties and removes the entry `name` inside `parentFd`; entries are looked
// at with lstat semantics only.
bool removeTreeAt(int parentFd, const char *name, int &errorNumber)
{
    struct stat st {};
    if (::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        errorNumber = errno;
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        if (::unlinkat(parentFd, name, 0) != 0) {
            errorNumber = errno;
            return false;
        }
        return true;
    }
    const int dirFd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0) {
        errorNumber = errno;
        return false;
    }
    DIR *dir = ::fdopendir(dirFd);
    if (!dir) {
        errorNumber = errno;
        ::close(dirFd);
        return false;
    }
    bool ok = true;
    while (true) {
        errno = 0;
        const dirent *entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0) {
                errorNumber = errno;
                ok = false;
            }
            break;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        if (!removeTreeAt(dirFd, entry->d_name, errorNumber)) {
            ok = false;
            break;
        }
    }
    ::closedir(dir);
    if (!ok)
        return false;
    if (::unlinkat(parentFd, name, AT_REMOVEDIR) != 0) {
        errorNumber = errno;
        return false;
    }
    return true;
}

} // namespace

int PrivateFiles::makeDirectory(const QString &path)
{
    if (path.isEmpty())
        return ENOENT;
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    const QByteArray nativePath = native(clean);
    struct stat st {};
    if (::stat(nativePath.constData(), &st) == 0)
        return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    const QString parent = QFileInfo(clean).absolutePath();
    if (parent != clean) {
        if (const int error = makeDirectory(parent))
            return error;
    }
    if (::mkdir(nativePath.constData(), 0700) == 0)
        return 0;
    const int error = errno;
    // Another process may have made it meanwhile.
    if (error == EEXIST && ::stat(nativePath.constData(), &st) == 0)
        return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    return error;
}

int PrivateFiles::makePrivateDirectory(const QString &path)
{
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    if (const int error = makeDirectory(clean))
        return error;
    return ::chmod(native(clean).constData(), 0700) == 0 ? 0 : errno;
}

int PrivateFiles::createTemporary(const QString &folder, int &fd, QString &path)
{
    const QString base = QDir::cleanPath(QDir(folder).absolutePath()) + QLatin1Char('/')
        + QLatin1String(temporaryPrefix) + QStringLiteral("XXXXXX");
    // A cleanup in another thread or process may take a new temporary in the
    // instant before it is locked; then it is gone and another name is tried.
    for (int attempt = 0; attempt < 8; ++attempt) {
        QByteArray name = native(base);
        // mkostemp creates the file exclusively with mode 0600.
        const int candidate = ::mkostemp(name.data(), O_CLOEXEC);
        if (candidate < 0)
            return errno;
        struct stat opened {};
        struct stat named {};
        if (!lockExclusively(candidate, true) || ::fstat(candidate, &opened) != 0) {
            const int error = errno;
            ::unlink(name.constData());
            ::close(candidate);
            return error;
        }
        if (::lstat(name.constData(), &named) == 0 && sameFile(opened, named)) {
            fd = candidate;
            path = QFile::decodeName(name);
            return 0;
        }
        ::close(candidate);
    }
    return EAGAIN;
}

void PrivateFiles::removeStaleTemporaries(const QString &folder)
{
    const int dirFd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return;
    DIR *dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return;
    }
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strlen(entry->d_name) != temporaryNameLength
            || std::strncmp(entry->d_name, temporaryPrefix, temporaryPrefixLength) != 0)
            continue;
        const int fd = ::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        // A writer holds its lock until it has renamed the file away; a lock
        // that can be taken belongs to nobody.
        struct stat opened {};
        struct stat named {};
        if (lockExclusively(fd, false) && ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)
            && ::fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(opened, named))
            ::unlinkat(dirFd, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

int PrivateFiles::writeAtomically(const QString &path, const QByteArray &bytes, Flush flush)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    removeStaleTemporaries(folder);
    int fd = -1;
    QString temporaryPath;
    if (const int error = createTemporary(folder, fd, temporaryPath))
        return error;
    const QByteArray temporary = native(temporaryPath);
    int error = 0;
    const bool flushNow = flush == Flush::beforeReturning;
    if (!writeFully(fd, bytes.constData(), bytes.size()) || (flushNow && ::fsync(fd) != 0))
        error = errno;
    // Renamed while still locked, so no cleanup can take it in between.
    if (error == 0 && ::rename(temporary.constData(), native(info.absoluteFilePath()).constData()) != 0)
        error = errno;
    if (error != 0)
        ::unlink(temporary.constData());
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0 || !flushNow)
        return error;
    // Make the rename itself durable.
    const int folderFd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return 0;
}

int PrivateFiles::flushToDisk(const QString &path)
{
    const int fd = ::open(native(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    const int folderFd = ::open(native(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return error != 0 ? error : errno;
    if (::fsync(folderFd) != 0 && error == 0)
        error = errno;
    ::close(folderFd);
    return error;
}

namespace {

// The kind of entry in `info`, as an error of openForReading (0: a regular file).
int kindError(const struct stat &info)
{
    if (S_ISREG(info.st_mode))
        return 0;
    return S_ISDIR(info.st_mode) ? EISDIR : PrivateFiles::notRegularFile;
}

} // namespace

int PrivateFiles::openForReading(const QString &path, int &fd, Links links)
{
    fd = -1;
    const QByteArray nativePath = native(path);
    const bool follow = links == Links::follow;
    // Looked at first, so a device is never opened (opening some has effects
    // of its own); checked again on the descriptor, for what was swapped in.
    struct stat named {};
    if ((follow ? ::stat(nativePath.constData(), &named) : ::lstat(nativePath.constData(), &named)) != 0)
        return errno;
    if (!follow && S_ISLNK(named.st_mode))
        return ELOOP;
    if (const int error = kindError(named))
        return error;
    int opened = -1;
    do {
        opened = ::open(nativePath.constData(),
                        O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    } while (opened < 0 && errno == EINTR);
    if (opened < 0)
        return errno;
    struct stat info {};
    const int error = ::fstat(opened, &info) != 0 ? errno : kindError(info);
    if (error != 0) {
        ::close(opened);
        return error;
    }
    fd = opened;
    return 0;
}

int PrivateFiles::readAll(const QString &path, QByteArray &bytes, qint64 maximumBytes, Links links)
{
    bytes.clear();
    int fd = -1;
    if (const int error = openForReading(path, fd, links))
        return error;
    int error = 0;
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        error = errno;
    else if (st.st_size > maximumBytes)
        error = EFBIG;
    else
        bytes.reserve(qsizetype(st.st_size));
    char buffer[64 * 1024];
    while (error == 0) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno != EINTR)
                error = errno;
            continue;
        }
        if (got == 0)
            break;
        // A file that grows while it is read stops at the limit all the same.
        if (bytes.size() + got > maximumBytes) {
            error = EFBIG;
            break;
        }
        bytes.append(buffer, got);
    }
    ::close(fd);
    if (error != 0)
        bytes.clear();
    return error;
}

int PrivateFiles::entryStatus(const QString &path)
{
    if (path.isEmpty())
        return ENOENT;
    struct stat st {};
    return ::lstat(native(path).constData(), &st) == 0 ? 0 : errno;
}

int PrivateFiles::copyPrivately(const QString &source, const QString &destination, QString *failedPath)
{
    const auto failAt = [failedPath](const QString &path, int error) {
        if (failedPath)
            *failedPath = path;
        return error;
    };
    int in = -1;
    if (const int error = openForReading(source, in, Links::refuse))
        return failAt(source, error);
    const QByteArray target = native(destination);
    const int out = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        return failAt(destination, error);
    }
    const auto abandon = [&](const QString &path, int error) {
        ::close(in);
        ::close(out);
        ::unlink(target.constData());
        return failAt(path, error);
    };
    char buffer[64 * 1024];
    while (true) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return abandon(source, errno);
        }
        if (got == 0)
            break;
        if (!writeFully(out, buffer, got))
            return abandon(destination, errno);
    }
    ::close(in);
    if (::close(out) != 0) {
        const int error = errno;
        ::unlink(target.constData());
        return failAt(destination, error);
    }
    return 0;
}

int PrivateFiles::removeWithoutFollowingLinks(const QString &path)
{
    QString clean = path;
    while (clean.size() > 1 && clean.endsWith(QLatin1Char('/')))
        clean.chop(1);
    const QFileInfo info(clean);
    const int parentFd = ::open(native(info.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0)
        return errno;
    int error = 0;
    removeTreeAt(parentFd, native(info.fileName()).constData(), error);
    ::close(parentFd);
    return error;
}

int PrivateFiles::renameWithoutReplacing(const QString &from, const QString &to)
{
    const QByteArray source = native(from);
    const QByteArray target = native(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the flag: a hard link cannot replace either.
    if (::link(source.constData(), target.constData()) != 0)
        return errno;
    if (::unlink(source.constData()) != 0) {
        const int error = errno;
        ::unlink(target.constData());
        return error;
    }
    return 0;
}

QString PrivateFiles::asidePath(const QString &path)
{
    const QString base = path + QStringLiteral(".corrupt-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString aside = base;
    for (int n = 2; entryStatus(aside) != ENOENT && n < 1000; ++n)
        aside = base + QLatin1Char('-') + QString::number(n);
    return aside;
}

int PrivateFiles::removeIfPresent(const QString &path)
{
    if (::unlink(native(path).constData()) == 0 || errno == ENOENT)
        return 0;
    return errno;
}

int PrivateFiles::restrictToOwner(const QString &path)
{
    const QByteArray nativePath = native(path);
    struct stat st {};
    if (::stat(nativePath.constData(), &st) != 0)
        return errno;
    return ::chmod(nativePath.constData(), S_ISDIR(st.st_mode) ? 0700 : 0600) == 0 ? 0 : errno;
}

bool PrivateFiles::isPlainFileName(const QString &name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() == 0)
            return false;
    }
    return true;
}

QString PrivateFiles::errorText(int error)
{
    if (error == notRegularFile)
        return QStringLiteral("Not a regular file");
    return QString::fromLocal8Bit(std::strerror(error));
}
