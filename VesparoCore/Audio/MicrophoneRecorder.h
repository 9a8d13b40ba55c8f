#pragma once

#include "Audio/DictationRecorder.h"
#include "Platform/AudioInputSource.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPromise>
#include <QTimer>

#include <exception>
#include <memory>

class LiveCapture;
class SingleFileCapture;
struct CompletedSegment;

// Records one take at a time from the microphone into the take's session
// folder. Streaming capture writes rotating 16 kHz mono segment files
// (LiveCapture); every 0.05 s the meter publishes the level and the elapsed
// time and hands closed segments over: each is added to the journal first and
// then announced through the segment callback. stop() journals the last
// segment without announcing it and yields the path of "segment-0000.wav".
//
// When streaming cannot be set up, a fallback records the whole take into
// "segment-0000.wav" as the device delivers 16 kHz mono 16-bit; stop() adds
// that file to the journal as segment 0.
//
// A change of the default input, or an input that stops with an error, gets
// one restart on the current default input; the open segment file goes on.
// When that restart fails, the capture-lost callback says the take should
// end; what was recorded is kept for stop().
//
// A sound server that does not answer, or an input that is gone, fails the
// start at once: the fallback would ask the same server for the same input.
//
// Main thread only; the futures finish on the main thread.
class MicrophoneRecorder : public QObject, public DictationRecorder {
    Q_OBJECT
    Q_PROPERTY(double audioLevel READ audioLevel NOTIFY audioLevelChanged)
    Q_PROPERTY(double recordingDuration READ recordingDuration NOTIFY recordingDurationChanged)

public:
    static constexpr int meterIntervalMs = 50;
    static inline const QString routeChangeResumedMessage =
        QStringLiteral("Quilvo: Audio route changed; audio capture successfully resumed.");
    static inline const QString routeChangeFailedMessage =
        QStringLiteral("Quilvo: Audio route changed; automatic engine restart failed: ");

    // Records the sound server's default input.
    explicit MicrophoneRecorder(QObject *parent = nullptr);
    explicit MicrophoneRecorder(std::unique_ptr<AudioInputSource> source, QObject *parent = nullptr);
    ~MicrophoneRecorder() override;

    void setOnSegmentAvailable(SegmentCallback callback) override;
    void setOnCaptureLost(CaptureLostCallback callback) override;
    // Fails with the file error when "segment-0000.wav" cannot be created,
    // with the source's SoundServerNotAnswering or
    // DictationError::microphoneDenied(), or with
    // DictationError::recordingFailed() when no capture starts.
    QFuture<void> start(AudioSessionJournal &journal) override;
    // A stop asked for while the start is under way runs once it has
    // settled. Fails with DictationError::notRecording() when idle, with
    // recordingFailed() when the fallback file could not be written, and
    // with AudioFileError::captureWriteFailed() when a buffer of a streaming
    // take could not be written (the audio before it is journalled).
    QFuture<QString> stop() override;
    double currentAudioLevel() const override;

    // 0...1, published by the meter; 0 when idle.
    double audioLevel() const { return m_audioLevel; }
    // Seconds since the capture started; kept after a stop until the next start.
    double recordingDuration() const { return m_recordingDuration; }
    // The take's first segment file; kept after a stop until the next start.
    QString primaryOutputURL() const { return m_primaryOutputURL; }

signals:
    void audioLevelChanged(double level);
    void recordingDurationChanged(double seconds);

private:
    enum class Mode { idle, starting, streaming, fallback };

    void startStreaming();
    void startFallback();
    void finishStart(std::exception_ptr failure);
    QString stopNow();
    AudioInputSource::Handlers handlers(std::function<void(AudioInputBuffer)> consume);
    void handleInterruption(quint64 generation);

    void startMeter();
    void stopMeter();
    void publishMeter();
    void drainCompletedSegments(LiveCapture &capture);
    void journalSegment(const CompletedSegment &segment);
    void setAudioLevel(double level);
    void setRecordingDuration(double seconds);

    std::unique_ptr<AudioInputSource> m_source;
    Mode m_mode = Mode::idle;
    // Advances with every start and stop, so late reports of an earlier
    // capture are ignored.
    quint64 m_generation = 0;
    AudioSessionJournal *m_journal = nullptr;
    QString m_primaryOutputURL;
    std::shared_ptr<LiveCapture> m_liveCapture;
    std::shared_ptr<SingleFileCapture> m_fallback;
    SegmentCallback m_onSegmentAvailable;
    CaptureLostCallback m_onCaptureLost;
    std::shared_ptr<QPromise<void>> m_startPromise;
    QList<std::shared_ptr<QPromise<QString>>> m_stopsDuringStart;
    bool m_restartInFlight = false;

    QTimer m_meterTimer;
    QElapsedTimer m_recordingStartedAt;
    double m_audioLevel = 0;
    double m_recordingDuration = 0;
};
