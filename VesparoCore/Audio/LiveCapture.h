#pragma once

#include "Audio/AudioFormatConverter.h"
#include "Audio/SegmentFileWriter.h"
#include "Audio/SerialWorkQueue.h"
#include "Platform/AudioInputFormat.h"

#include <QList>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

// A segment file closed by the capture: its path, index and seconds of audio.
struct CompletedSegment {
    QString url;
    qint64 index = 0;
    double duration = 0;

    bool operator==(const CompletedSegment &) const = default;
};

// One streaming take on its way from the microphone to the segment files.
// Each buffer is measured on the capture thread and handed to a serial
// processing queue ("quilvo-mic-queue"), which converts it to 16 kHz mono,
// raises quiet speech, writes it into the current segment file and, once the
// segment holds 18 s and ends in 1.2 s of silence, closes it and opens the
// next one ("segment-%04d.wav" in the session folder). Closed segments wait
// in a list until the recorder takes them on the main thread.
//
// When the next segment file cannot be created the current one stays open
// and takes the audio: a rotation is skipped, never a sample lost. A buffer
// that cannot be written (a full disk) is lost; the first such failure is
// kept for the recorder to report.
//
// consume() is called on the capture thread, level() from any thread,
// takeCompleted() and finish() from the main thread. One lock guards the
// state shared between them; it is never held while another lock is taken.
class LiveCapture {
public:
    static constexpr int sampleRate = 16000;
    static constexpr qint64 rotationFrames = 18 * sampleRate;
    static constexpr qint64 trailingSilenceFrames = 12 * sampleRate / 10;

    // `firstFile` is segment 0, already open at `firstURL`.
    LiveCapture(const QString &sessionDirectory, std::unique_ptr<SegmentFileWriter> firstFile,
                const QString &firstURL);
    // Runs the buffers still queued, then closes the file.
    ~LiveCapture();
    LiveCapture(const LiveCapture &) = delete;
    LiveCapture &operator=(const LiveCapture &) = delete;

    // Capture thread: measures the raw buffer, keeps its level and queues it.
    void consume(AudioInputBuffer buffer);

    // The level of the most recent buffer, 0...1, before conversion and gain.
    double level() const;
    // The segments closed since the last call, in order.
    QList<CompletedSegment> takeCompleted();
    // The errno of the first buffer that could not be written, if any.
    std::optional<int> writeError() const;
    // Blocks until every buffer consumed before has been written (for tools
    // and tests that need to know what the file holds).
    void waitUntilProcessed();
    // Waits until every buffer consumed before is written, adds what the
    // resampler still holds, closes the file and gives the final segment.
    // Call once, at the end of the take.
    CompletedSegment finish();

    // Raises the 16-bit samples of a quiet buffer towards a peak of 24000,
    // by at most 5 times; buffers peaking at 30 or less, or at 14000 or
    // more, are left alone.
    static void applyModestGain(QByteArray &pcm16);
    // Below -50 dB full scale (a level under 1/6), or no level at all.
    static bool isSilence(double level);

private:
    void process(const AudioInputBuffer &buffer, double level);
    QByteArray convert(const AudioInputBuffer &buffer);
    bool writeLocked(const QByteArray &pcm16);
    void rotateLocked();

    const QString m_sessionDirectory;

    // Processing queue only.
    std::unique_ptr<AudioFormatConverter> m_converter;

    mutable std::mutex m_lock;
    std::unique_ptr<SegmentFileWriter> m_file;
    QString m_chunkURL;
    qint64 m_chunkIndex = 0;
    qint64 m_chunkSampleCount = 0;
    qint64 m_silenceSampleCount = 0;
    double m_level = 0;
    QList<CompletedSegment> m_completed;
    std::optional<int> m_writeError;

    // Declared last so it is destroyed first: its thread finishes the jobs
    // that still use the members above.
    SerialWorkQueue m_processingQueue;
};
