#pragma once

#include "Audio/AudioSinkPlayback.h"
#include "Audio/TakeQueuePlayer.h"

#include <QByteArray>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

// A take's files played on the default audio output (see AudioSinkPlayback),
// only our own format: WAV, 16 kHz, mono, 16-bit. A file that cannot be read
// or is in another format is skipped; an output error ends the item that was
// playing and the rest goes on on a new output stream, so the queue always
// comes to its end.
//
// The output is opened and fed on a thread of its own ("quilvo-playback"),
// made for each queue: this object only hands play and stop over, and never
// waits for the sound server. A server that does not answer ends the queue as
// if it had played: at once when it fails the check before a stream, else
// when a call has waited answerLimit (nothing is heard, also when the server
// answers later). A thread still held by the server when its queue is
// dropped is left behind. Main thread only.
class AudioSinkTakeQueue : public TakeQueuePlayer {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds answerLimit{2000};
    // How long dropping a finished queue's thread may wait for it to end.
    static constexpr std::chrono::milliseconds closeWait{1000};

    explicit AudioSinkTakeQueue(const QStringList &files, QObject *parent = nullptr,
                                AudioSinkPlayback::ServerCheck serverAnswers = {});
    ~AudioSinkTakeQueue() override;

    void play() override;
    void stop() override;

    // The samples of one of our recordings, or nothing when the file cannot
    // be read or is not 16 kHz mono 16-bit PCM. Any thread.
    static std::optional<QByteArray> readSamples(const QString &file);

    // A playback thread waits on the sound server right now; Qt Multimedia's
    // exit handler would then abort the program. Any thread.
    static bool isWaitingForSoundServer();

private:
    class Thread;

    void watchServer();
    void end();

    QStringList m_files;
    AudioSinkPlayback::ServerCheck m_serverAnswers;
    std::shared_ptr<AudioSinkPlayback::Link> m_link = std::make_shared<AudioSinkPlayback::Link>();
    Thread *m_thread = nullptr;
    QTimer m_watch;
    bool m_played = false;
    bool m_running = false;
};
