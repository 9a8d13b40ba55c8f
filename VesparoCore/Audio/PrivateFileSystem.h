#pragma once

#include <QByteArray>
#include <QString>

// The shared private-file steps (Platform/PrivateFiles) for the recording
// files, with failures thrown as AudioFileError (fileSystem) naming the path
// and the system's reason.
class PrivateFileSystem {
public:
    PrivateFileSystem() = delete;

    // Creates the folder and its missing parents with mode 0700, then sets the
    // folder itself to 0700 (also when it existed).
    static void makePrivateDirectory(const QString &path);

    // Replaces `path` atomically with a 0600 file holding the bytes.
    static void writeAtomically(const QString &path, const QByteArray &bytes);
    // The same without waiting for the disk: the shared DeferredFlusher
    // flushes the file soon after, on its own thread.
    static void writeAtomicallyFlushingLater(const QString &path, const QByteArray &bytes);

    // Copies `source` to `destination`, which must not exist yet; the copy is
    // created 0600. A half-made copy is removed again.
    static void copyPrivately(const QString &source, const QString &destination);

    // Removes the item at `path`: a file or link is unlinked (the link's
    // target is left alone), a folder is emptied without entering linked
    // folders and then removed.
    static void removeWithoutFollowingLinks(const QString &path);

    // Reads the whole regular file, at most `maximumBytes`.
    static QByteArray readAll(const QString &path, qint64 maximumBytes);

    // Same as PrivateFiles::isPlainFileName; does not throw.
    static bool isPlainFileName(const QString &name);
};
