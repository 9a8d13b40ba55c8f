/*
 * Wraps file operations for the stores so that failures arrive as a PersistenceFailure whose
 * message names the file without its directory. PrivateFiles does the atomic write and returns an
 * error number; the other functions call Qt or the system directly.
 */
#include "PrivateFile.h"

#include "PersistenceFailure.h"
#include "Platform/PrivateFiles.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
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

} // namespace

void writeAtomically(const QString &path, const QByteArray &bytes)
{
    // Zero means success; any other value is passed to describe() as an errno.
    if (const int error = PrivateFiles::writeAtomically(path, bytes))
        fail(QStringLiteral("Could not write"), path, error);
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
    // readAll() returns what it got even when reading breaks off, so only the error state tells a
    // partial content from a whole one.
    if (file.error() != QFileDevice::NoError)
        throw PersistenceFailure(QStringLiteral("Could not read “%1”: %2")
                                     .arg(QFileInfo(path).fileName(), file.errorString()));
    return bytes;
}

void removeIfPresent(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    // lstat() looks at the link itself, so a symbolic link with no target is still found; unlink()
    // then removes the link, not what it points to.
    if (::lstat(native.constData(), &info) != 0)
        return;
    // ENOENT means the file vanished between the two calls, which is the wanted result.
    if (::unlink(native.constData()) != 0 && errno != ENOENT)
        fail(QStringLiteral("Could not remove"), path, errno);
}

} // namespace PrivateFile
