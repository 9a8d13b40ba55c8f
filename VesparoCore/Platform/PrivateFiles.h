#pragma once

#include <QByteArray>
#include <QString>

// Owner-only folders and files, private from the moment they exist. Each
// call returns 0 on success or the errno value that stopped it, so every
// subsystem can wrap it in its own error type.
class PrivateFiles {
public:
    PrivateFiles() = delete;

    // Creates the folder and its missing parents; new folders get mode 0700,
    // existing ones keep theirs. ENOTDIR when something else is in the way.
    static int makeDirectory(const QString &path);

    // Writes the bytes to a new 0600 temporary file beside `path`, flushes it
    // and renames it over `path`: readers see the old or the new content,
    // never a part, and nobody else can read it even for a moment.
    static int writeAtomically(const QString &path, const QByteArray &bytes);

    // A name that stays inside its folder: not empty, no leading dot (so not
    // "." or ".." either), no "/", "\" or NUL.
    static bool isPlainFileName(const QString &name);
};
