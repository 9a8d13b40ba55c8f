#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

class QAudioSink;
class RetiredAudioOutputs;

// A take's files played on the default audio output through one QAudioSink,
// fed with the samples of each file in turn (only our own format, see
// AudioSinkTakeQueue::readSamples). A file that cannot be read is skipped; an
// output error ends the item that was playing and the rest goes on on a new
// output stream, so the playback always comes to its end.
//
// Lives on a thread of its own and is only called there: Qt 6.4 waits for a
// new output stream without a time limit, so a server that does not answer
// holds that thread, never the main thread; the queue on the main thread sees
// through the Link whether a call is still waiting. Such a wait can last for
// good (the stream times out and Qt waits on), and the sound library aborts
// the program when the server goes away during it. So before each stream the
// server must answer a question of its own (serverAnswers, bounded); when it
// does not, the playback ends without a stream.
class AudioSinkPlayback : public QObject {
    Q_OBJECT
public:
    // Shared between this playback and its queue on the main thread.
    struct Link {
        // Since when (steady clock, ms) a call waits on the sound server;
        // -1 while none does.
        std::atomic<qint64> callStartedMs{-1};
        // The queue is done with this playback: nothing more may be heard.
        std::atomic<bool> stopped{false};

        // How long the call in progress has waited on the sound server; -1
        // while none does.
        qint64 waitingMs() const;
    };

    // Whether the sound server answers now; may wait a bounded time. Called on
    // the playback thread.
    using ServerCheck = std::function<bool()>;

    // Without a check, the server's own tool (pactl) is asked, when installed.
    AudioSinkPlayback(QStringList files, std::shared_ptr<Link> link, ServerCheck serverAnswers = {});
    ~AudioSinkPlayback() override;

    // Starts the first item.
    void play();
    // Stops and drops the output and the feed; ended() is not emitted
    // afterwards.
    void stop();
    // Stops, lets the stopped outputs rest and deletes them, then ends the
    // thread this playback lives on.
    void shutDown();

    // Calls of all playbacks that wait on the sound server right now. Any thread.
    static int callsWaitingOnServer();

signals:
    // The last item has played to its end (or could not be played).
    void ended();

private:
    class Feed;

    void startSink();
    void sinkStateChanged(quint64 serial);
    void sinkFailed(quint64 serial);
    void waitUntilPlayedOut();
    void finish();
    void dropSink();

    QStringList m_files;
    std::shared_ptr<Link> m_link;
    ServerCheck m_serverAnswers;
    Feed *m_feed = nullptr;
    QAudioSink *m_sink = nullptr;
    quint64 m_sinkSerial = 0;
    // Keeps this thread's stopped outputs until the server is done with them.
    std::unique_ptr<RetiredAudioOutputs> m_retired;
    // A child, so it moves to the playback thread with this object.
    QTimer m_drainTimer{this};
    QElapsedTimer m_drainClock;
    qint64 m_drainLimitMs = 0;
    bool m_played = false;
    bool m_running = false;
};
