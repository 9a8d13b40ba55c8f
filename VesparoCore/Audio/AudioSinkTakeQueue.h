#pragma once

#include "Audio/TakeQueuePlayer.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QTimer>

#include <optional>

class QAudioSink;

// A take's files played on the default audio output through one QAudioSink,
// fed with the samples of each file in turn (only our own format: WAV,
// 16 kHz, mono, 16-bit). A file that cannot be read or is in another format
// is skipped; an output error ends the item that was playing and the rest
// goes on on a new output stream, so the queue always comes to its end.
// Main thread only.
class AudioSinkTakeQueue : public TakeQueuePlayer {
    Q_OBJECT
public:
    explicit AudioSinkTakeQueue(const QStringList &files, QObject *parent = nullptr);
    ~AudioSinkTakeQueue() override;

    void play() override;
    void stop() override;

    // The samples of one of our recordings, or nothing when the file cannot
    // be read or is not 16 kHz mono 16-bit PCM.
    static std::optional<QByteArray> readSamples(const QString &file);

private:
    class Feed;

    void startSink();
    void sinkStateChanged(quint64 serial);
    void sinkFailed(quint64 serial);
    void waitUntilPlayedOut();
    void finish();
    void dropSink();

    QStringList m_files;
    Feed *m_feed = nullptr;
    QAudioSink *m_sink = nullptr;
    quint64 m_sinkSerial = 0;
    QTimer m_drainTimer;
    QElapsedTimer m_drainClock;
    qint64 m_drainLimitMs = 0;
    bool m_running = false;
};
