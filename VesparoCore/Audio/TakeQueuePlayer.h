#pragma once

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

// The audio files of one history entry played one after the other as a
// single queue. The take player makes one per playback and drops it when
// playback stops. Main thread only.
class TakeQueuePlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts the first item. An item that cannot be played (unreadable file,
    // output error) ends at once, and a sound server that does not answer
    // ends the queue, so the queue always reaches its end.
    virtual void play() = 0;
    // Stops and drops every item; lastItemEnded() is not emitted afterwards.
    virtual void stop() = 0;

signals:
    // The last item has played to its end. Emitted once, on the main thread.
    void lastItemEnded();
};

// Makes the queue for a list of existing files (in playing order).
using TakeQueuePlayerFactory = std::function<std::unique_ptr<TakeQueuePlayer>(const QStringList &files)>;
