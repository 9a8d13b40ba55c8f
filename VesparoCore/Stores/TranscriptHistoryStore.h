#pragma once

#include "Audio/HistoryAudioArchive.h"
#include "HistoryRetention.h"
#include "Persistence/StorePersistence.h"
#include "Persistence/UnreadableDocuments.h"
#include "TranscriptHistoryEntry.h"
#include "UserCalendar.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QUuid>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class PersonalDictionaryStore;

// The history of delivered takes, kept in the "history" collection of the
// local database, and the recordings kept beside each entry in the history
// audio archive. Publishes the loaded page (`entries`, newest update first),
// the number of entries that match the current search and the text of the
// last storage failure.
//
// Main thread only; every operation runs its statements synchronously,
// except the audio archive's synchronisation after a prune or a deletion:
// that reads every stored id, so it runs on a thread of the store's own, on
// a connection of its own, one pass at a time.
// Failures are published in lastError and reported as false; only export
// throws. A stored entry that cannot be read is left out of the page, which
// lastError then says; each one is named on the log once. A store whose
// database could not be opened, or whose older file could not be imported,
// stays empty and fails every operation with that same text for the whole
// run, unless the open failed for a reason that can pass (a full disk): then
// the next operation opens it again.
class TranscriptHistoryStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<TranscriptHistoryEntry> entries READ entries NOTIFY entriesChanged)
    Q_PROPERTY(qint64 totalCount READ totalCount NOTIFY totalCountChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY lastErrorChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY hasMoreChanged)

public:
    using Clock = std::function<QDateTime()>;

    static constexpr const char *collectionName = "history";
    static constexpr const char *legacyFileName = "transcript-history.json";
    static constexpr qint64 pageSize = 200;

    // No file location: the default database with the older
    // "transcript-history.json" beside it. No calendar: the user's, read at
    // each prune. No archive: the application's shared one. Never throws.
    explicit TranscriptHistoryStore(const QString &fileURL = {},
                                    std::optional<UserCalendar> calendar = std::nullopt,
                                    std::optional<HistoryAudioArchive> audioArchive = std::nullopt,
                                    QObject *parent = nullptr);

    QList<TranscriptHistoryEntry> entries() const { return m_entries; }
    qint64 totalCount() const { return m_totalCount; }
    // The text of the last failure; a null string when none.
    QString lastError() const { return m_lastError; }
    bool hasMore() const { return m_entries.size() < m_totalCount; }
    QString databaseURL() const { return m_persistence.databaseURL(); }
    QString query() const { return m_query; }

    // Stores an entry with the trimmed text (replacing one with the same
    // id). A blank text stores nothing and answers true. True whenever the
    // entry was written, even when the reload after it failed (lastError
    // then holds the reload's text).
    bool add(const QString &text, const QDateTime &createdAt, const QUuid &id);
    // Deletes the entries created before the retention's cut-off, then
    // brings the audio archive in line with what is left.
    void prune(HistoryRetention retention, const QDateTime &now);
    // Rewrites a loaded entry's text, keeping the first heard text; when
    // learnLocally, the dictionary learns from heard against corrected.
    bool applyCorrection(const QUuid &id, const QString &correctedText, PersonalDictionaryStore &dictionary,
                         bool learnLocally);
    // Delete one entry (and its audio) or all of them (and all audio). The
    // older JSON file and its backup go first, so they never come back.
    bool remove(const QUuid &id);
    bool clear();

    void search(const QString &text);
    void loadMore();
    void loadAll();

    bool hasAudio(const QUuid &id) const { return m_audioArchive.hasAudio(id); }
    QStringList audioURLs(const QUuid &id) const { return m_audioArchive.audioURLs(id); }
    // Keep a live take's segment files, or one recording retried from the
    // pending recordings, beside the entry.
    bool preserveSessionAudio(const QString &sessionDirectory, const QUuid &id) const
    {
        return m_audioArchive.preserveSession(sessionDirectory, id);
    }
    bool preserveFileAudio(const QString &file, const QUuid &id) const { return m_audioArchive.preserveFile(file, id); }

    // Every stored entry that can be read as a pretty-printed JSON array
    // with sorted keys, newest update first, written atomically with mode
    // 0600; returns how many entries could not be read (they are left out).
    // Throws a PersistenceFailure when the entries cannot be read at all or
    // the file not written; publishes nothing.
    qsizetype exportTo(const QString &path) const;

    // Stamps the update time of corrections; tests fix it.
    void setClock(Clock clock) { m_clock = std::move(clock); }
    // The latest synchronisation of the audio archive; finished when none
    // is under way.
    QFuture<void> audioSynchronisation() const { return m_audioSync; }

    StorePersistence &persistence() { return m_persistence; }
    const HistoryAudioArchive &audioArchive() const { return m_audioArchive; }

signals:
    void entriesChanged();
    void totalCountChanged();
    void lastErrorChanged();
    void hasMoreChanged();

private:
    void write(LocalDatabase &db, const TranscriptHistoryEntry &entry, const QDateTime &updated);
    void reload();
    bool deleteEntries(const std::optional<QUuid> &id);
    void synchroniseAudio();
    void setEntries(const QList<TranscriptHistoryEntry> &entries);
    void setTotalCount(qint64 count);
    void setLastError(const QString &message);

    StorePersistence m_persistence;
    std::optional<UserCalendar> m_calendar;
    HistoryAudioArchive m_audioArchive;
    QList<TranscriptHistoryEntry> m_entries;
    qint64 m_totalCount = 0;
    QString m_lastError;
    qint64 m_limit = pageSize;
    QString m_query;
    UnreadableDocuments m_unreadable;
    Clock m_clock;
    // Runs the synchronisations; a pass not yet begun covers later requests.
    QThreadPool m_audioPool;
    QFuture<void> m_audioSync;
    std::shared_ptr<std::atomic_bool> m_audioSyncWaiting = std::make_shared<std::atomic_bool>(false);
};
