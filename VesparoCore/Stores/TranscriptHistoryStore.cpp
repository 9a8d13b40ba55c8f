#include "TranscriptHistoryStore.h"

#include "Persistence/PrivateFile.h"
#include "TextProcessing/CorrectionLearner.h"
#include "TextProcessing/TextScan.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {

const QString kHistoryCollection = QString::fromLatin1(TranscriptHistoryStore::collectionName);

// What loadAll() reads: every entry the history window can show at once.
constexpr qint64 kLoadAllLimit = 100000;

} // namespace

TranscriptHistoryStore::TranscriptHistoryStore(const QString &fileURL, std::optional<UserCalendar> calendar,
                                               std::optional<HistoryAudioArchive> audioArchive, QObject *parent)
    : QObject(parent)
    , m_persistence(kHistoryCollection, QString::fromLatin1(legacyFileName), fileURL)
    , m_calendar(std::move(calendar))
    , m_audioArchive(audioArchive ? *audioArchive : HistoryAudioArchive::shared())
    , m_unreadable(QStringLiteral("history entry"), QStringLiteral("One saved take cannot be read and is not shown."),
                   QStringLiteral("%1 saved takes cannot be read and are not shown."))
    , m_clock([] { return QDateTime::currentDateTimeUtc(); })
{
    m_audioPool.setMaxThreadCount(1);
    try {
        m_persistence.migrateLegacy<TranscriptHistoryEntry>(
            [](LocalDatabase &db, const TranscriptHistoryEntry &entry) {
                // Imported as read: the text is not trimmed again.
                db.put(entry, kHistoryCollection, entry.id, entry.createdAt, entry.createdAt, entry.text);
            });
    } catch (const PersistenceFailure &failure) {
        // An import that failed is recorded for the run; an open that can
        // pass is tried again at the next use.
        m_lastError = failure.message();
        return;
    }
    reload();
}

void TranscriptHistoryStore::write(LocalDatabase &db, const TranscriptHistoryEntry &entry, const QDateTime &updated)
{
    db.put(entry, kHistoryCollection, entry.id, entry.createdAt, updated, entry.text);
}

void TranscriptHistoryStore::reload()
{
    try {
        LocalDatabase &db = m_persistence.usableDatabase();
        // One document that cannot be read hides itself, not the page.
        setEntries(m_unreadable.load<TranscriptHistoryEntry>(db, kHistoryCollection, m_query, m_limit));
        setTotalCount(m_unreadable.matching(db, kHistoryCollection, m_query, m_limit));
        setLastError(m_unreadable.notice());
    } catch (const PersistenceFailure &failure) {
        setLastError(failure.message());
    }
}

bool TranscriptHistoryStore::add(const QString &text, const QDateTime &createdAt, const QUuid &id)
{
    const QString trimmed = TextScan::trimmed(text);
    if (trimmed.isEmpty())
        return true;
    const TranscriptHistoryEntry entry{id, createdAt, trimmed, std::nullopt};
    try {
        write(m_persistence.usableDatabase(), entry, createdAt);
    } catch (const PersistenceFailure &failure) {
        setLastError(failure.message());
        return false;
    }
    // Written is written: a reload that fails after it leaves its text in
    // lastError but does not undo the save.
    reload();
    return true;
}

void TranscriptHistoryStore::prune(HistoryRetention retention, const QDateTime &now)
{
    const std::optional<QDateTime> cutoff = retention.cutoff(now, m_calendar.value_or(UserCalendar::current()));
    if (!cutoff) {
        synchroniseAudio();
        return;
    }
    try {
        m_persistence.usableDatabase().removeCreatedBefore(kHistoryCollection, *cutoff);
    } catch (const PersistenceFailure &failure) {
        setLastError(failure.message());
        return;
    }
    reload();
    synchroniseAudio();
}

bool TranscriptHistoryStore::applyCorrection(const QUuid &id, const QString &correctedText,
                                             PersonalDictionaryStore &dictionary, bool learnLocally)
{
    const QString corrected = TextScan::trimmed(correctedText);
    if (corrected.isEmpty())
        return false;
    const auto found = std::find_if(m_entries.cbegin(), m_entries.cend(),
                                    [&id](const TranscriptHistoryEntry &entry) { return entry.id == id; });
    if (found == m_entries.cend())
        return false;
    const TranscriptHistoryEntry current = *found;
    const QString heard = current.heardText.value_or(current.text);

    bool learn = learnLocally;
    if (corrected.compare(heard, Qt::CaseInsensitive) == 0) {
        if (corrected == current.text)
            return true;
        // A revert to the heard wording, or a fix of letter case only: the
        // user's text is saved, but there is nothing to learn from it.
        learn = false;
    }

    TranscriptHistoryEntry updated = current;
    updated.heardText = heard;
    updated.text = corrected;
    try {
        write(m_persistence.usableDatabase(), updated, m_clock());
    } catch (const PersistenceFailure &failure) {
        setLastError(failure.message());
        return false;
    }
    if (learn)
        CorrectionLearner::apply(heard, corrected, dictionary);
    reload();
    return true;
}

bool TranscriptHistoryStore::deleteEntries(const std::optional<QUuid> &id)
{
    try {
        LocalDatabase &db = m_persistence.usableDatabase();
        m_persistence.removeLegacyCopies();
        db.remove(kHistoryCollection, id);
        // Deleted text must not linger in the journal file either.
        db.checkpoint();
    } catch (const PersistenceFailure &failure) {
        setLastError(failure.message());
        return false;
    }
    reload();
    synchroniseAudio();
    return true;
}

bool TranscriptHistoryStore::remove(const QUuid &id)
{
    if (!deleteEntries(id))
        return false;
    m_audioArchive.remove(id);
    return true;
}

bool TranscriptHistoryStore::clear()
{
    if (!deleteEntries(std::nullopt))
        return false;
    m_audioArchive.removeAll();
    return true;
}

void TranscriptHistoryStore::synchroniseAudio()
{
    if (m_persistence.failure() || !m_persistence.database())
        return;
    // A pass that has not begun yet reads the database as it will be then.
    if (m_audioSyncWaiting->exchange(true))
        return;
    m_audioSync = QtConcurrent::run(&m_audioPool, [url = databaseURL(), archive = m_audioArchive,
                                                   waiting = m_audioSyncWaiting] {
        waiting->store(false);
        try {
            LocalDatabase db(url);
            const QSet<QUuid> stored = db.ids(kHistoryCollection);
            // An entry stored since the ids were read (a take delivered
            // meanwhile) keeps the folder its audio is being copied into.
            archive.prune(stored, [&db](const QUuid &id) { return !db.contains(kHistoryCollection, id); });
        } catch (const PersistenceFailure &) {
            // The archive deletes every folder missing from the set it gets:
            // with an incomplete set it would delete audio of entries still
            // stored. The next prune or deletion tries again.
        }
    });
}

void TranscriptHistoryStore::search(const QString &text)
{
    m_query = TextScan::trimmed(text);
    m_limit = pageSize;
    reload();
}

void TranscriptHistoryStore::loadMore()
{
    m_limit += pageSize;
    reload();
}

void TranscriptHistoryStore::loadAll()
{
    m_limit = kLoadAllLimit;
    reload();
}

qsizetype TranscriptHistoryStore::exportTo(const QString &path) const
{
    LocalDatabase &db = m_persistence.usableDatabase();
    QStringList unreadable;
    QJsonArray array;
    for (const TranscriptHistoryEntry &entry : db.loadReadable<TranscriptHistoryEntry>(
             kHistoryCollection, {}, std::numeric_limits<std::int64_t>::max(), 0, unreadable))
        array.append(entry.toJson());
    // QJsonObject keeps its keys sorted, so the file lists them in order.
    PrivateFile::writeAtomically(path, QJsonDocument(array).toJson(QJsonDocument::Indented));
    PrivateFile::restrict(path);
    return unreadable.size();
}

void TranscriptHistoryStore::setEntries(const QList<TranscriptHistoryEntry> &entries)
{
    const bool hadMore = hasMore();
    m_entries = entries;
    emit entriesChanged();
    if (hasMore() != hadMore)
        emit hasMoreChanged();
}

void TranscriptHistoryStore::setTotalCount(qint64 count)
{
    if (m_totalCount == count)
        return;
    const bool hadMore = hasMore();
    m_totalCount = count;
    emit totalCountChanged();
    if (hasMore() != hadMore)
        emit hasMoreChanged();
}

void TranscriptHistoryStore::setLastError(const QString &message)
{
    if (m_lastError.isNull() == message.isNull() && m_lastError == message)
        return;
    m_lastError = message;
    emit lastErrorChanged();
}
