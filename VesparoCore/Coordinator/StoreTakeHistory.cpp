/*
 * Forwards pruning and adding straight to the history store on the calling thread, and hands the
 * audio copies to the background pool, reporting each through a future.
 */
#include "StoreTakeHistory.h"

#include "Stores/TranscriptHistoryStore.h"
#include "Common/BackgroundWork.h"

#include <QtConcurrent/QtConcurrentRun>

void StoreTakeHistory::prune(HistoryRetention retention, const QDateTime &now)
{
    m_store.prune(retention, now);
}

bool StoreTakeHistory::add(const QString &text, const QDateTime &createdAt, const QUuid &id)
{
    return m_store.add(text, createdAt, id);
}

// The archive's copies share its lock with the store's synchronisation.
QFuture<bool> StoreTakeHistory::preserveSessionAudio(const QString &sessionDirectory, const QUuid &id)
{
    // The capture takes the archive from the store here, on the calling thread, so the worker uses
    // its own copy and never touches m_store.
    return QtConcurrent::run(&BackgroundWork::pool(),
        [archive = m_store.audioArchive(), sessionDirectory, id] { return archive.preserveSession(sessionDirectory, id); });
}

QFuture<bool> StoreTakeHistory::preserveFileAudio(const QString &file, const QUuid &id)
{
    return QtConcurrent::run(&BackgroundWork::pool(), [archive = m_store.audioArchive(), file, id] { return archive.preserveFile(file, id); });
}
