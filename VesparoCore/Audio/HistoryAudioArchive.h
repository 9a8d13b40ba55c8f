#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

// Keeps a copy of each finished take's audio beside its history entry, one
// folder per entry (named by the entry's UUID in upper case) under
// "HistoryAudio" in the data folder: "take.wav" for a single file, or
// "segment-0000.wav", "segment-0001.wav", ... for several.
//
// Nothing throws: a failed preserve answers false and logs one line; removals
// ignore failures. Deletes never follow symbolic links. Copies of an archive
// share one lock, under which a preserve, a removal and each deletion of
// prune() run, so a prune on another thread never deletes a folder being
// written nor breaks off a removal.
// Otherwise callers use one operation at a time per entry.
class HistoryAudioArchive {
public:
    // An empty `directory` means the default root. Touches no file.
    explicit HistoryAudioArchive(const QString &directory = QString());

    // The archive the application uses, with the default root.
    static HistoryAudioArchive &shared();

    QString directory() const { return m_directory; }

    bool hasAudio(const QUuid &id) const;
    // The entry's WAV files (extension in any case), sorted by file name.
    QStringList audioURLs(const QUuid &id) const;

    // Copies the session folder's WAV files (in segment order) into the
    // entry's folder, replacing what it held. False when there is no WAV
    // file or a step fails; copies made before a failure stay.
    bool preserveSession(const QString &sessionFolder, const QUuid &id) const;
    // Copies one WAV file into the entry's folder as "take.wav".
    bool preserveFile(const QString &file, const QUuid &id) const;

    void remove(const QUuid &id) const;
    void removeAll() const;
    // Deletes every item of the root whose name is a UUID not in `keeping`
    // and, when given, for which `stillUnused` (asked under the lock, just
    // before the deletion) answers true.
    void prune(const QSet<QUuid> &keeping, const std::function<bool(const QUuid &)> &stillUnused = {}) const;

private:
    bool preserve(const QStringList &files, const QUuid &id) const;
    QString entryFolder(const QUuid &id) const;

    // Held for one folder at a time. A prune steps aside for anyone
    // waiting, so a removal or a preserve never waits for a whole prune.
    struct Lock {
        std::mutex mutex;
        std::atomic<int> waiting{0};
    };
    class Hold {
    public:
        explicit Hold(Lock &lock);
        ~Hold();

    private:
        Lock &m_lock;
    };

    QString m_directory;
    std::shared_ptr<Lock> m_lock = std::make_shared<Lock>();
};
