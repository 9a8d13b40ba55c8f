#include "Audio/AudioSinkPlayback.h"

#include "Audio/AudioSinkTakeQueue.h"
#include "Audio/RetiredAudioOutputs.h"
#include "Audio/WAVAudioChunker.h"
#include "Platform/PactlAudioOutput.h"
#include "Platform/SoundEngineThread.h"

#include <QAudio>
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QDebug>
#include <QMediaDevices>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

std::atomic<int> g_callsWaiting{0};

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Marks a call that may wait on the sound server for as long as it runs.
class ServerCall {
public:
    explicit ServerCall(AudioSinkPlayback::Link &link) : m_link(link)
    {
        ++g_callsWaiting;
        m_link.callStartedMs = steadyMs();
    }
    ~ServerCall()
    {
        m_link.callStartedMs = -1;
        --g_callsWaiting;
    }
    ServerCall(const ServerCall &) = delete;
    ServerCall &operator=(const ServerCall &) = delete;

private:
    AudioSinkPlayback::Link &m_link;
};

QAudioFormat recordingFormat()
{
    QAudioFormat format;
    format.setSampleRate(WAVAudioChunker::sampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

} // namespace

// Serves the samples of the queue's items one after the other; an item that
// cannot be read is skipped. Reports the end only when every item is used up.
class AudioSinkPlayback::Feed : public QIODevice {
public:
    explicit Feed(QStringList files, QObject *parent) : QIODevice(parent), m_files(std::move(files)) {}

    bool isSequential() const override { return true; }
    bool atEnd() const override { return m_exhausted && m_position >= m_current.size(); }
    qint64 bytesAvailable() const override
    {
        return (m_current.size() - m_position) + QIODevice::bytesAvailable();
    }
    bool exhausted() const { return m_exhausted && m_position >= m_current.size(); }
    qint64 bytesServed() const { return m_served; }

    // Ends the item being played (or the next one, when none is loaded).
    void dropItem()
    {
        if (m_position >= m_current.size())
            loadNextItem();
        m_current.clear();
        m_position = 0;
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        qint64 copied = 0;
        while (copied < maxSize) {
            if (m_position >= m_current.size() && !loadNextItem())
                break;
            const qint64 n = std::min(maxSize - copied, qint64(m_current.size()) - m_position);
            std::memcpy(data + copied, m_current.constData() + m_position, size_t(n));
            m_position += n;
            copied += n;
        }
        m_served += copied;
        return copied;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    // Loads the next readable item; false when none is left.
    bool loadNextItem()
    {
        m_current.clear();
        m_position = 0;
        while (m_next < m_files.size()) {
            std::optional<QByteArray> samples = AudioSinkTakeQueue::readSamples(m_files.at(m_next++));
            if (samples && !samples->isEmpty()) {
                m_current = std::move(*samples);
                return true;
            }
        }
        m_exhausted = true;
        return false;
    }

    QStringList m_files;
    qsizetype m_next = 0;
    QByteArray m_current;
    qint64 m_position = 0;
    qint64 m_served = 0;
    bool m_exhausted = false;
};

AudioSinkPlayback::AudioSinkPlayback(QStringList files, std::shared_ptr<Link> link, ServerCheck serverAnswers)
    : m_files(std::move(files)), m_link(std::move(link)), m_serverAnswers(std::move(serverAnswers))
{
    if (!m_serverAnswers) {
        m_serverAnswers = [] {
            // Without the tool there is nothing to ask; the thread still
            // keeps a wait away from the main thread.
            if (QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty())
                return true;
            return PactlAudioOutput().defaultOutput().has_value();
        };
    }
    m_drainTimer.setInterval(20);
    connect(&m_drainTimer, &QTimer::timeout, this, &AudioSinkPlayback::waitUntilPlayedOut);
}

AudioSinkPlayback::~AudioSinkPlayback()
{
    // Normally shutDown() did this already.
    stop();
}

qint64 AudioSinkPlayback::Link::waitingMs() const
{
    const qint64 since = callStartedMs.load();
    return since < 0 ? -1 : std::max<qint64>(0, steadyMs() - since);
}

int AudioSinkPlayback::callsWaitingOnServer()
{
    return g_callsWaiting.load();
}

void AudioSinkPlayback::play()
{
    if (m_played || m_link->stopped)
        return;
    m_played = true;
    m_retired = std::make_unique<RetiredAudioOutputs>();
    m_running = true;
    m_feed = new Feed(m_files, this);
    m_feed->open(QIODevice::ReadOnly);
    startSink();
}

void AudioSinkPlayback::stop()
{
    m_running = false;
    m_drainTimer.stop();
    dropSink();
    // A stopped sink may still read its device from the sound server's
    // thread; the feed goes with the last sink that used it.
    if (m_feed) {
        m_retired->retire(m_feed);
        m_feed = nullptr;
    }
}

void AudioSinkPlayback::shutDown()
{
    stop();
    m_retired.reset();
    QThread::currentThread()->quit();
}

void AudioSinkPlayback::startSink()
{
    if (m_feed->exhausted()) {
        finish();
        return;
    }
    const quint64 serial = ++m_sinkSerial;
    QAudioDevice device;
    bool answered = false;
    {
        const ServerCall call(*m_link);
        answered = m_serverAnswers();
        if (answered) {
            device = QMediaDevices::defaultAudioOutput();
            // Parentless: Qt 6.4 gives the sink's backend the sink's parent, so a
            // parent here would delete the backend with this playback while the
            // retired sink, which deletes it again, and the sound server still use it.
            m_sink = new QAudioSink(device, recordingFormat());
            // Queued, so the sink is never replaced inside one of its own signals.
            connect(m_sink, &QAudioSink::stateChanged, this, [this, serial] { sinkStateChanged(serial); },
                    Qt::QueuedConnection);
            // Qt's engine belongs on its own thread, not this one.
            if (!device.isNull() && SoundEngineThread::makeEngine(device))
                m_sink->start(m_feed);
        }
    }
    // The queue gave up on a server that answered too late: nothing is heard.
    if (m_link->stopped) {
        stop();
        return;
    }
    if (!answered) {
        qWarning().noquote() << "Quilvo: the sound server is not answering; the take stops playing.";
        finish();
        return;
    }
    if (device.isNull()) {
        QMetaObject::invokeMethod(this, [this, serial] { sinkFailed(serial); }, Qt::QueuedConnection);
        return;
    }
    if (m_sink->error() != QAudio::NoError && m_sink->state() == QAudio::StoppedState)
        QMetaObject::invokeMethod(this, [this, serial] { sinkFailed(serial); }, Qt::QueuedConnection);
}

void AudioSinkPlayback::sinkStateChanged(quint64 serial)
{
    if (!m_running || !m_sink || serial != m_sinkSerial)
        return;
    const QAudio::State state = m_sink->state();
    if (state == QAudio::StoppedState && m_sink->error() != QAudio::NoError) {
        sinkFailed(serial);
    } else if (state == QAudio::IdleState && m_feed->exhausted() && !m_drainTimer.isActive()) {
        // Everything is handed over; the output still holds the last part.
        const qint64 servedUs = m_feed->bytesServed() * 1'000'000 / WAVAudioChunker::bytesPerSecond;
        const qint64 leftUs = std::max<qint64>(0, servedUs - m_sink->processedUSecs());
        m_drainLimitMs = leftUs / 1000 + 500;
        m_drainClock.start();
        m_drainTimer.start();
    }
}

void AudioSinkPlayback::sinkFailed(quint64 serial)
{
    if (!m_running || serial != m_sinkSerial)
        return;
    // The output failed: the item it was playing ends, the rest goes on.
    m_drainTimer.stop();
    dropSink();
    m_feed->dropItem();
    startSink();
}

void AudioSinkPlayback::waitUntilPlayedOut()
{
    if (!m_running || !m_sink) {
        m_drainTimer.stop();
        return;
    }
    const qint64 servedUs = m_feed->bytesServed() * 1'000'000 / WAVAudioChunker::bytesPerSecond;
    // A little short of the end counts: the output reports in steps.
    if (m_sink->processedUSecs() + 20'000 >= servedUs || m_drainClock.elapsed() >= m_drainLimitMs)
        finish();
}

void AudioSinkPlayback::finish()
{
    const bool wasRunning = m_running;
    stop();
    if (wasRunning)
        emit ended();
}

void AudioSinkPlayback::dropSink()
{
    if (!m_sink)
        return;
    QAudioSink *sink = m_sink;
    m_sink = nullptr;
    ++m_sinkSerial;
    disconnect(sink, nullptr, this, nullptr);
    {
        const ServerCall call(*m_link);
        sink->stop();
    }
    // Its last stream operation may still be pending: kept a while, idle and
    // disconnected, also past the end of this playback.
    m_retired->retire(sink);
}
