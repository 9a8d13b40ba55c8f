#pragma once

#include "Platform/AudioInputSource.h"

#include <QList>
#include <QPromise>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// An audio input that plays what a test or benchmark gives it, in any format
// and buffer size, on a capture thread of its own ("quilvo-capture"), like
// the real one. It can fail to open, stop with an error and change device.
//
// The controlling calls may come from any thread. A buffer handed to
// deliver() while nothing is running is dropped, as a closed microphone
// would drop it.
class SyntheticAudioSource : public AudioInputSource {
public:
    using Generator = std::function<QByteArray(const AudioInputFormat &format, qint64 frames)>;

    explicit SyntheticAudioSource(AudioInputFormat deviceFormat = AudioInputFormat::speech());
    ~SyntheticAudioSource() override;
    SyntheticAudioSource(const SyntheticAudioSource &) = delete;
    SyntheticAudioSource &operator=(const SyntheticAudioSource &) = delete;

    QFuture<AudioInputFormat> start(FormatChoice choice, Handlers handlers) override;
    QFuture<AudioInputFormat> restart() override;
    void stop() override;

    // The format the device offers from the next open on.
    void setDeviceFormat(const AudioInputFormat &format);
    // The next open (start or restart) fails with this reason (a
    // SystemError) or this failure; each call adds one failure.
    void failNextOpen(const QString &reason);
    void failNextOpen(std::exception_ptr failure);
    // Opens stay unfinished, delivering nothing, until releaseOpens().
    void holdOpens();
    void releaseOpens();

    // Queues the bytes for the capture thread, cut into buffers of
    // `framesPerBuffer` frames of the format being delivered.
    void deliver(const QByteArray &bytes, qint64 framesPerBuffer);
    // Waits until the capture thread has handed over everything queued.
    void waitUntilDelivered();
    // Until stop(), the capture thread makes a buffer of `framesPerBuffer`
    // frames with `generate` every framesPerBuffer / rate seconds.
    void playInRealTime(Generator generate, qint64 framesPerBuffer);

    // The device stops delivering and reports a source error.
    void raiseError(const QString &detail);
    // The default input becomes a device with `format` and the change is
    // reported; the old device goes on delivering until the next open.
    void changeDevice(const AudioInputFormat &format);

    int openCount() const;
    int restartCount() const;
    bool isRunning() const;
    AudioInputFormat deliveredFormat() const;

private:
    using Promise = std::shared_ptr<QPromise<AudioInputFormat>>;
    struct Job {
        enum class Kind { buffer, interruption, openResult } kind = Kind::buffer;
        quint64 generation = 0;
        std::optional<AudioInputBuffer> buffer;
        Interruption interruption = Interruption::sourceError;
        QString detail;
        // openResult: the open's future, finished on the capture thread
        // like the real device's, with `buffer`'s format or `failure`.
        Promise promise;
        std::exception_ptr failure;
    };

    QFuture<AudioInputFormat> openLocked();
    void finishOpenLocked(const Promise &promise);
    void failOpenLocked(const Promise &promise, std::exception_ptr failure);
    void silenceLocked(std::unique_lock<std::mutex> &lock);
    void run();

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Job> m_jobs;
    bool m_busy = false;
    bool m_quit = false;

    FormatChoice m_choice = FormatChoice::preferSpeech;
    Handlers m_handlers;
    AudioInputFormat m_deviceFormat;
    AudioInputFormat m_delivered;
    bool m_running = false;
    quint64 m_generation = 0;
    QList<std::exception_ptr> m_failures;
    bool m_holdOpens = false;
    QList<Promise> m_heldOpens;
    int m_openCount = 0;
    int m_restartCount = 0;

    Generator m_generator;
    qint64 m_generatorFrames = 0;
    std::chrono::steady_clock::time_point m_nextBuffer;

    std::thread m_thread;
};
