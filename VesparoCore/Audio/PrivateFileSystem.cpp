#include "Audio/PrivateFileSystem.h"

#include "Audio/AudioFileError.h"
#include "Audio/DeferredFlusher.h"
#include "Platform/PrivateFiles.h"

namespace {

void check(int error, const char *what, const QString &path)
{
    if (error != 0)
        throw AudioFileError::fromErrno(QString::fromLatin1(what), path, error);
}

} // namespace

void PrivateFileSystem::makePrivateDirectory(const QString &path)
{
    check(PrivateFiles::makePrivateDirectory(path), "Could not create the folder", path);
}

void PrivateFileSystem::writeAtomically(const QString &path, const QByteArray &bytes)
{
    check(PrivateFiles::writeAtomically(path, bytes), "Could not write", path);
}

void PrivateFileSystem::writeAtomicallyFlushingLater(const QString &path, const QByteArray &bytes)
{
    check(PrivateFiles::writeAtomically(path, bytes, PrivateFiles::Flush::byCaller), "Could not write", path);
    DeferredFlusher::shared().schedule(path);
}

void PrivateFileSystem::copyPrivately(const QString &source, const QString &destination)
{
    QString failedPath;
    const int error = PrivateFiles::copyPrivately(source, destination, &failedPath);
    check(error, failedPath == source ? "Could not read" : "Could not copy to", failedPath);
}

void PrivateFileSystem::removeWithoutFollowingLinks(const QString &path)
{
    check(PrivateFiles::removeWithoutFollowingLinks(path), "Could not remove", path);
}

QByteArray PrivateFileSystem::readAll(const QString &path, qint64 maximumBytes)
{
    QByteArray bytes;
    check(PrivateFiles::readAll(path, bytes, maximumBytes), "Could not read", path);
    return bytes;
}

bool PrivateFileSystem::isPlainFileName(const QString &name)
{
    return PrivateFiles::isPlainFileName(name);
}
