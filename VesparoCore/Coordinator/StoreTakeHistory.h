#pragma once

#include "Coordinator/CoordinatorServices.h"

class TranscriptHistoryStore;

// The dictation coordinator's view of the history store. Holds a reference:
// the store must outlive it. Main thread, like the store; the audio is
// copied on the thread pool.
class StoreTakeHistory : public TakeHistory {
public:
    explicit StoreTakeHistory(TranscriptHistoryStore &store) : m_store(store) {}

    void prune(HistoryRetention retention, const QDateTime &now) override;
    bool add(const QString &text, const QDateTime &createdAt, const QUuid &id) override;
    QFuture<bool> preserveSessionAudio(const QString &sessionDirectory, const QUuid &id) override;
    QFuture<bool> preserveFileAudio(const QString &file, const QUuid &id) override;

private:
    TranscriptHistoryStore &m_store;
};
