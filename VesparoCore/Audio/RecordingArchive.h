#pragma once

#include "Audio/PendingRecording.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

// The private folder in which every take's audio lives until the take is
// finished: session folders "session-<UUID>" with their journal, and single
// recording files ("*.wav"). Items still there afterwards are pending
// recordings the user can retry or discard.
//
// Holds no state beyond its folder; used on the main thread. Failures are
// thrown as AudioFileError: `notInArchive` when a delete is refused,
// `fileSystem` otherwise.
class RecordingArchive {
public:
    // What the listing needs to know of one folder entry, links not followed.
    struct EntryTimes {
        bool isSymLink = false;
        QDateTime birthTime;         // invalid when the file system keeps none
        QDateTime modificationTime;
    };
    // Nothing when the entry has vanished; throws AudioFileError on other
    // failures.
    using EntryInspector = std::function<std::optional<EntryTimes>(const QString &path)>;
    using Clock = std::function<QDateTime()>;

    // An empty `directory` means the default folder, "PendingRecordings" in
    // the data folder. Touches no file.
    explicit RecordingArchive(const QString &directory = QString(), Clock clock = {},
                              EntryInspector inspector = {});

    QString directory() const { return m_directory; }

    // Makes the archive folder and "session-<UUID>" in it (both 0700, also
    // when they existed) and returns the session folder's path.
    QString createSessionDirectory(const QUuid &id) const;

    // The pending items, newest first; empty (and nothing created) when the
    // folder does not exist. Links are left out, and an entry that vanishes
    // while it is read is skipped.
    QList<PendingRecording> pending() const;

    // Deletes one item (a folder with everything in it, links not followed)
    // after checking that it lies directly in the archive folder or one level
    // below it (links resolved) and is a "*.wav" or "session-*" item.
    void discard(const QString &item) const;

    // Deletes every item created more than `days` days before now. Reports
    // nothing; items that cannot be deleted stay.
    void cleanupStalePending(qint64 days) const;

    // The file system's answer for one entry (statx).
    static std::optional<EntryTimes> inspectEntry(const QString &path);

private:
    QString m_directory;
    Clock m_clock;
    EntryInspector m_inspector;
};
