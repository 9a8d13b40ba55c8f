#include "PrivateFile.h"

#include "PersistenceFailure.h"
#include "Platform/PrivateFiles.h"

#include <QFileInfo>

namespace PrivateFile {

QString describe(const QString &action, const QString &path, int error)
{
    return QStringLiteral("%1 “%2”: %3").arg(action, QFileInfo(path).fileName(), PrivateFiles::errorText(error));
}

namespace {

void check(int error, const QString &action, const QString &path)
{
    if (error != 0)
        throw PersistenceFailure(describe(action, path, error));
}

} // namespace

void writeAtomically(const QString &path, const QByteArray &bytes)
{
    check(PrivateFiles::writeAtomically(path, bytes), QStringLiteral("Could not write"), path);
}

void restrict(const QString &path)
{
    check(PrivateFiles::restrictToOwner(path), QStringLiteral("Could not protect"), path);
}

QByteArray read(const QString &path, qint64 maximumBytes)
{
    QByteArray bytes;
    check(PrivateFiles::readAll(path, bytes, maximumBytes), QStringLiteral("Could not read"), path);
    return bytes;
}

void removeIfPresent(const QString &path)
{
    check(PrivateFiles::removeIfPresent(path), QStringLiteral("Could not remove"), path);
}

} // namespace PrivateFile
