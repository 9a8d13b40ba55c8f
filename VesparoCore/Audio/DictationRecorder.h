#pragma once

#include <QFuture>
#include <QString>

#include <functional>

class AudioSessionJournal;

// The microphone recorder as the dictation coordinator sees it. Called on the
// main thread; the futures finish on it too. MicrophoneRecorder is the real
// one; tests use a double.
class DictationRecorder {
public:
    // A finished segment: file path, index and seconds of audio. Called on the
    // main thread, after the segment was added to the journal.
    using SegmentCallback = std::function<void(const QString &path, int index, double duration)>;
    // The microphone stopped delivering during a take and could not be
    // opened again; stop() still yields what it recorded. Main thread.
    using CaptureLostCallback = std::function<void()>;

    virtual ~DictationRecorder() = default;

    virtual void setOnSegmentAvailable(SegmentCallback callback) = 0;
    virtual void setOnCaptureLost(CaptureLostCallback callback) = 0;
    // Starts capture into the journal's session folder. The journal must
    // outlive the capture. Fails with the audio system's error (among them
    // SoundServerNotAnswering) or DictationError::recordingFailed().
    virtual QFuture<void> start(AudioSessionJournal &journal) = 0;
    // Stops capture, hands the last segments over, and yields the take's audio
    // path. Fails with DictationError::notRecording() when idle, or
    // DictationError::recordingFailed().
    virtual QFuture<QString> stop() = 0;
    // The metered input level, 0...1.
    virtual double currentAudioLevel() const = 0;
};
