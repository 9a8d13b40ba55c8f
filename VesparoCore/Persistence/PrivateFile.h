#pragma once

#include <QByteArray>
#include <QString>

// The shared private-file steps (Platform/PrivateFiles) for the stores'
// files (backups, exports), with failures thrown as a PersistenceFailure
// carrying the file system's description.
namespace PrivateFile {

// Replaces the destination atomically with a 0600 file holding the bytes.
void writeAtomically(const QString &path, const QByteArray &bytes);

// Sets the file's mode to 0600.
void restrict(const QString &path);

// The whole content of a regular file of at most `maximumBytes`.
QByteArray read(const QString &path, qint64 maximumBytes);

// Removes the file when one exists there.
void removeIfPresent(const QString &path);

// "<what> “<file name>”: <system error>" for errno value `error`.
QString describe(const QString &action, const QString &path, int error);

} // namespace PrivateFile
