#pragma once

#include <QByteArray>
#include <QString>

// File-system steps shared by the recording files: owner-only folders and
// files from their creation, atomic replacement, and deletes that never
// follow symbolic links. Every function throws AudioFileError (fileSystem) on
// failure unless it says otherwise.
class PrivateFileSystem {
public:
    PrivateFileSystem() = delete;

    // Creates the folder and its missing parents with mode 0700, then sets the
    // folder itself to 0700 (also when it existed).
    static void makePrivateDirectory(const QString &path);

    // Writes the bytes to a new 0600 temporary file beside `path`, flushes it
    // to disk and renames it over `path`: readers see the old or the new
    // content, never a part.
    static void writeAtomically(const QString &path, const QByteArray &bytes);

    // Copies `source` to `destination`, which must not exist yet; the copy is
    // created 0600. A half-made copy is removed again.
    static void copyPrivately(const QString &source, const QString &destination);

    // Removes the item at `path`: a file or link is unlinked (the link's
    // target is left alone), a folder is emptied without entering linked
    // folders and then removed.
    static void removeWithoutFollowingLinks(const QString &path);

    // Reads the whole file.
    static QByteArray readAll(const QString &path);

    // A name that stays inside its folder: not empty, not "." or "..", no
    // "/", "\" or NUL, no leading dot.
    static bool isPlainFileName(const QString &name);
};
