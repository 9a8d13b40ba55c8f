#include "StoreTakeHistory.h"

#include "Stores/TranscriptHistoryStore.h"

void StoreTakeHistory::prune(HistoryRetention retention, const QDateTime &now)
{
    m_store.prune(retention, now);
}

bool StoreTakeHistory::add(const QString &text, const QDateTime &createdAt, const QUuid &id)
{
    return m_store.add(text, createdAt, id);
}

bool StoreTakeHistory::preserveSessionAudio(const QString &sessionDirectory, const QUuid &id)
{
    return m_store.preserveSessionAudio(sessionDirectory, id);
}

bool StoreTakeHistory::preserveFileAudio(const QString &file, const QUuid &id)
{
    return m_store.preserveFileAudio(file, id);
}
