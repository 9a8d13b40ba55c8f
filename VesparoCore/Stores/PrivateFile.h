#pragma once

#include <QByteArray>
#include <QString>

// Owner-only files of the stores (backups, exports). Failures throw a
// PersistenceFailure carrying the file system's description.
namespace PrivateFile {

// Writes the bytes to a temporary file created with mode 0600 beside the
// destination, syncs it and renames it over the destination, so the file is
// replaced as a whole and is never readable by others, not even for a moment.
void writeAtomically(const QString &path, const QByteArray &bytes);

// Sets the file's mode to 0600.
void restrict(const QString &path);

// The whole content of a file.
QByteArray read(const QString &path);

// Removes the file when one exists there.
void removeIfPresent(const QString &path);

// "<what> “<file name>” ...: <system error>" for errno value `error`.
QString describe(const QString &action, const QString &path, int error);

} // namespace PrivateFile
