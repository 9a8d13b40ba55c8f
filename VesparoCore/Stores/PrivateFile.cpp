#include "PrivateFile.h"

#include "PersistenceFailure.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PrivateFile {

QString describe(const QString &action, const QString &path, int error)
{
    return QStringLiteral("%1 “%2”: %3")
        .arg(action, QFileInfo(path).fileName(), QString::fromLocal8Bit(std::strerror(error)));
}

namespace {

[[noreturn]] void fail(const QString &action, const QString &path, int error)
{
    throw PersistenceFailure(describe(action, path, error));
}

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

} // namespace

void writeAtomically(const QString &path, const QByteArray &bytes)
{
    const QString writeAction = QStringLiteral("Could not write");
    const QFileInfo target(path);
    QByteArray pattern = QFile::encodeName(target.absolutePath() + QStringLiteral("/.")
                                           + target.fileName() + QStringLiteral(".XXXXXX"));
    // mkostemp creates the file exclusively with mode 0600.
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        fail(writeAction, path, errno);
    const char *temporary = pattern.constData();
    int error = 0;
    if (!writeAll(fd, bytes) || ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temporary, QFile::encodeName(path).constData()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary);
        fail(writeAction, path, error);
    }
}

void restrict(const QString &path)
{
    if (::chmod(QFile::encodeName(path).constData(), 0600) != 0)
        fail(QStringLiteral("Could not protect"), path, errno);
}

QByteArray read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw PersistenceFailure(QStringLiteral("Could not read “%1”: %2")
                                     .arg(QFileInfo(path).fileName(), file.errorString()));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw PersistenceFailure(QStringLiteral("Could not read “%1”: %2")
                                     .arg(QFileInfo(path).fileName(), file.errorString()));
    return bytes;
}

void removeIfPresent(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0)
        return;
    if (::unlink(native.constData()) != 0 && errno != ENOENT)
        fail(QStringLiteral("Could not remove"), path, errno);
}

} // namespace PrivateFile
