#pragma once

#include "Audio/TakeQueuePlayer.h"

#include <QObject>
#include <QStringList>
#include <QUuid>

#include <memory>

// Plays back the kept audio of one history entry at a time (the files of
// HistoryAudioArchive::audioURLs, in their order) and tells the views which
// entry plays. Either an entry's queue is loaded (queue, end observer and
// playingID all set) or nothing is (all empty); only play() loads one and
// only stop() empties them. Main thread only, and never waits for the sound
// server. Nothing is reported to the caller: missing files are skipped, an
// entry without files plays nothing, and a playback the sound server does not
// answer ends as if it had played.
class HistoryTakePlayer : public QObject {
    Q_OBJECT
    // The entry whose audio plays; a null UUID while nothing plays.
    Q_PROPERTY(QUuid playingID READ playingID NOTIFY playingIDChanged)
public:
    // Without a factory the queues play on the default audio output.
    explicit HistoryTakePlayer(TakeQueuePlayerFactory makeQueue = {}, QObject *parent = nullptr);
    ~HistoryTakePlayer() override;

    // The player of the application (kept by the open SharedObjectScope),
    // made on first use. Destroying it stops the playback.
    static HistoryTakePlayer &shared();

    QUuid playingID() const { return m_playingID; }
    bool isPlaying(const QUuid &id) const;

    // Stops when that entry plays, else plays it.
    void toggle(const QUuid &id, const QStringList &urls);
    // Stops whatever plays, then plays the files of the list that exist, in order.
    void play(const QUuid &id, const QStringList &urls);
    // Stops playback; always announces playingID, also when nothing played.
    void stop();

signals:
    void playingIDChanged();

private:
    TakeQueuePlayerFactory m_makeQueue;
    QUuid m_playingID;
    std::unique_ptr<TakeQueuePlayer> m_player;
    QMetaObject::Connection m_endObserver;
    // Tells each loaded queue apart, so a late end notice of an earlier one
    // never stops a newer queue.
    quint64 m_queueSerial = 0;
};
