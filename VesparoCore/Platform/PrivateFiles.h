#pragma once

#include <QByteArray>
#include <QString>

// Owner-only folders and files, private from the moment they exist, and the
// file-system steps every subsystem shares (reading, telling a missing entry
// from one that cannot be looked at, copying, removing without following
// links). Each call returns 0 on success or the errno value that stopped it,
// so every subsystem can wrap it in its own error type. Safe on any thread.
class PrivateFiles {
public:
    PrivateFiles() = delete;

    // Creates the folder and its missing parents; new folders get mode 0700,
    // existing ones keep theirs. ENOTDIR when something else is in the way.
    static int makeDirectory(const QString &path);

    // makeDirectory, then sets the folder itself to 0700, also when it existed.
    static int makePrivateDirectory(const QString &path);

    // Writes the bytes to a new 0600 temporary file beside `path`, flushes it
    // and renames it over `path`: readers see the old or the new content,
    // never a part, and nobody else can read it even for a moment. The
    // temporary has a short name of its own, so any destination name the
    // file system allows works. Temporaries that an earlier, interrupted
    // write left in the folder are removed first.
    //
    // With Flush::byCaller nothing waits for the disk: the file is replaced
    // just the same, and survives the program's end, but only flushToDisk
    // makes it (and its name) survive a power cut.
    enum class Flush { beforeReturning, byCaller };
    static int writeAtomically(const QString &path, const QByteArray &bytes,
                               Flush flush = Flush::beforeReturning);
    // Waits until the file at `path` and its folder entry are on the disk.
    static int flushToDisk(const QString &path);

    // Creates an empty 0600 temporary file in `folder` for the caller to fill
    // and rename; `fd` stays open (close-on-exec) and `path` names it. While
    // `fd` is open the file is locked, so removeStaleTemporaries leaves it
    // alone; once it is closed without a rename it counts as stale.
    static int createTemporary(const QString &folder, int &fd, QString &path);

    // Removes the temporaries of createTemporary in `folder` whose writer is
    // gone (a crash, a kill). Best effort: failures are ignored.
    static void removeStaleTemporaries(const QString &folder);

    // How a reader treats a symbolic link at the path itself. Files in the
    // app's own data folders are never reached through one; a file the user
    // keeps (the preferences, a list to import) may be a link to a regular file.
    enum class Links { follow, refuse };

    // Not an errno value: something other than a regular file or a folder
    // (a FIFO, a device, a socket) is at the path. errorText describes it.
    static constexpr int notRegularFile = 0x10000;

    // What a whole-file read takes at most unless the caller says otherwise.
    static constexpr qint64 defaultReadLimit = 64LL * 1024 * 1024;

    // Opens a regular file for reading without ever waiting on what is
    // there: anything else is refused before it is opened, the open itself
    // does not block, and the opened descriptor is checked again, so a FIFO
    // or a device put in a file's place can neither hang the caller nor feed
    // it without end. `fd` (close-on-exec) is the caller's to close.
    // ENOENT only when nothing is there; EISDIR for a folder; notRegularFile
    // for the other kinds; ELOOP for a link when links are refused.
    static int openForReading(const QString &path, int &fd, Links links = Links::follow);

    // Reads the whole regular file (openForReading) into `bytes`. A file
    // longer than `maximumBytes` is EFBIG and nothing is returned. ENOENT
    // only when nothing is there; any other value means a file may be there
    // but could not be read.
    static int readAll(const QString &path, QByteArray &bytes, qint64 maximumBytes = defaultReadLimit,
                       Links links = Links::follow);

    // 0 when an entry (file, folder or link, even a dangling one) is at
    // `path`, ENOENT when there is none, another errno value when it cannot
    // be told (a folder on the way that cannot be searched).
    static int entryStatus(const QString &path);
    static bool entryExists(const QString &path) { return entryStatus(path) == 0; }

    // Copies `source` to `destination`, which must not exist yet; the copy is
    // created 0600 and never through a link, and the source must be a regular
    // file that is not a link (openForReading). A half-made copy is removed
    // again. `failedPath`, when given, is set to the path the error concerns.
    static int copyPrivately(const QString &source, const QString &destination, QString *failedPath = nullptr);

    // Removes the item at `path`: a file or link is unlinked (the link's
    // target is left alone), a folder is emptied without entering linked
    // folders and then removed.
    static int removeWithoutFollowingLinks(const QString &path);

    // Renames `from` to `to` in one step, failing with EEXIST when something
    // is at `to` already.
    static int renameWithoutReplacing(const QString &from, const QString &to);

    // Where a file that cannot be read is kept beside itself:
    // "<path>.corrupt-<UTC time>", with "-2", "-3"… when that name is taken.
    static QString asidePath(const QString &path);

    // Unlinks the file or link at `path`; nothing there is no error.
    static int removeIfPresent(const QString &path);

    // Sets a file's mode to 0600 (a folder's to 0700).
    static int restrictToOwner(const QString &path);

    // A name that stays inside its folder: not empty, no leading dot (so not
    // "." or ".." either), no "/", "\" or NUL.
    static bool isPlainFileName(const QString &name);

    // The system's sentence for an errno value ("Permission denied"), or
    // for notRegularFile.
    static QString errorText(int error);
};
