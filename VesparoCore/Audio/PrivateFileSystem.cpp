#include "Audio/PrivateFileSystem.h"

#include "Audio/AudioFileError.h"
#include "Platform/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

[[noreturn]] void fail(const char *what, const QString &path, int errorNumber = errno)
{
    throw AudioFileError::fromErrno(QString::fromLatin1(what), path, errorNumber);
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

// Empties and removes the folder open as `dirFd` named `name` inside
// `parentFd`; entries are looked at with lstat semantics only.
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

void PrivateFileSystem::makePrivateDirectory(const QString &path)
{
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    if (const int error = PrivateFiles::makeDirectory(clean))
        fail("Could not create the folder", clean, error);
    if (::chmod(native(clean).constData(), 0700) != 0)
        fail("Could not set the permissions of", clean);
}

void PrivateFileSystem::writeAtomically(const QString &path, const QByteArray &bytes)
{
    if (const int error = PrivateFiles::writeAtomically(path, bytes))
        fail("Could not write", path, error);
}

void PrivateFileSystem::copyPrivately(const QString &source, const QString &destination)
{
    const int in = ::open(native(source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        fail("Could not read", source);
    const QByteArray target = native(destination);
    const int out = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        fail("Could not create", destination, error);
    }
    const auto abandon = [&](const char *what, const QString &path, int error) {
        ::close(in);
        ::close(out);
        ::unlink(target.constData());
        fail(what, path, error);
    };
    char buffer[64 * 1024];
    while (true) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            abandon("Could not read", source, errno);
        }
        if (got == 0)
            break;
        if (!writeFully(out, buffer, got))
            abandon("Could not write", destination, errno);
    }
    ::close(in);
    if (::close(out) != 0) {
        const int error = errno;
        ::unlink(target.constData());
        fail("Could not write", destination, error);
    }
}

void PrivateFileSystem::removeWithoutFollowingLinks(const QString &path)
{
    QString clean = path;
    while (clean.size() > 1 && clean.endsWith(QLatin1Char('/')))
        clean.chop(1);
    const QFileInfo info(clean);
    const QByteArray parent = native(info.path());
    const QByteArray name = native(info.fileName());
    const int parentFd = ::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0)
        fail("Could not remove", path);
    int error = 0;
    const bool ok = removeTreeAt(parentFd, name.constData(), error);
    ::close(parentFd);
    if (!ok)
        fail("Could not remove", path, error);
}

QByteArray PrivateFileSystem::readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AudioFileError(AudioFileError::Kind::fileSystem,
                             QStringLiteral("Could not read %1: %2").arg(path, file.errorString()));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw AudioFileError(AudioFileError::Kind::fileSystem,
                             QStringLiteral("Could not read %1: %2").arg(path, file.errorString()));
    return bytes;
}

bool PrivateFileSystem::isPlainFileName(const QString &name)
{
    return PrivateFiles::isPlainFileName(name);
}
