#include "Audio/AudioSinkTakeQueue.h"

#include "Audio/AudioFileError.h"
#include "Audio/RetiredAudioOutputs.h"
#include "Audio/WAVAudioChunker.h"
#include "Platform/PrivateFiles.h"

#include <QAudio>
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QTimer>
#include <QFile>
#include <QIODevice>
#include <QMediaDevices>

#include <algorithm>
#include <cstring>

namespace {

constexpr qint64 maximumFileBytes = 512LL * 1024 * 1024;

quint32 readU32(const QByteArray &bytes, qint64 at)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData() + at);
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

quint16 readU16(const QByteArray &bytes, qint64 at)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData() + at);
    return quint16(p[0] | (p[1] << 8));
}

// Whether the "fmt " chunk describes our recording format.
bool hasOwnFormat(const QByteArray &contents)
{
    qint64 offset = 12;
    while (offset + 8 <= contents.size()) {
        const quint32 size = readU32(contents, offset + 4);
        if (std::memcmp(contents.constData() + offset, "fmt ", 4) == 0) {
            if (size < 16 || offset + 8 + 16 > contents.size())
                return false;
            const qint64 body = offset + 8;
            return readU16(contents, body) == 1 && readU16(contents, body + 2) == 1
                && readU32(contents, body + 4) == quint32(WAVAudioChunker::sampleRate)
                && readU16(contents, body + 14) == 16;
        }
        offset += 8 + qint64(size) + qint64(size % 2);
    }
    return false;
}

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
class AudioSinkTakeQueue::Feed : public QIODevice {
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

AudioSinkTakeQueue::AudioSinkTakeQueue(const QStringList &files, QObject *parent)
    : TakeQueuePlayer(parent), m_files(files)
{
    m_drainTimer.setInterval(20);
    connect(&m_drainTimer, &QTimer::timeout, this, &AudioSinkTakeQueue::waitUntilPlayedOut);
}

AudioSinkTakeQueue::~AudioSinkTakeQueue()
{
    stop();
    // A stopped sink may still read its device from the sound server's thread;
    // the feed goes with the last sink that used it.
    if (m_feed)
        RetiredAudioOutputs::shared().retire(m_feed);
}

std::optional<QByteArray> AudioSinkTakeQueue::readSamples(const QString &file)
{
    QByteArray contents;
    if (PrivateFiles::readAll(file, contents, maximumFileBytes) != 0)
        return std::nullopt;
    try {
        const WAVAudioChunker::PCMPayload payload = WAVAudioChunker::pcmPayloadBounds(contents);
        if (!hasOwnFormat(contents))
            return std::nullopt;
        // Whole samples only.
        return contents.mid(payload.offset, payload.byteCount & ~qint64(1));
    } catch (const AudioFileError &) {
        return std::nullopt;
    }
}

void AudioSinkTakeQueue::play()
{
    if (m_running || m_feed)
        return;
    m_running = true;
    m_feed = new Feed(m_files, this);
    m_feed->open(QIODevice::ReadOnly);
    startSink();
}

void AudioSinkTakeQueue::stop()
{
    m_running = false;
    m_drainTimer.stop();
    dropSink();
}

void AudioSinkTakeQueue::startSink()
{
    if (m_feed->exhausted()) {
        finish();
        return;
    }
    const quint64 serial = ++m_sinkSerial;
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    // Parentless: Qt 6.4 gives the sink's backend the sink's parent, so a
    // parent here would delete the backend with this queue while the retired
    // sink, which deletes it again, and the sound server still use it.
    m_sink = new QAudioSink(device, recordingFormat());
    // Queued, so the sink is never replaced inside one of its own signals.
    connect(m_sink, &QAudioSink::stateChanged, this, [this, serial] { sinkStateChanged(serial); },
            Qt::QueuedConnection);
    if (device.isNull()) {
        QMetaObject::invokeMethod(this, [this, serial] { sinkFailed(serial); }, Qt::QueuedConnection);
        return;
    }
    m_sink->start(m_feed);
    if (m_sink->error() != QAudio::NoError && m_sink->state() == QAudio::StoppedState)
        QMetaObject::invokeMethod(this, [this, serial] { sinkFailed(serial); }, Qt::QueuedConnection);
}

void AudioSinkTakeQueue::sinkStateChanged(quint64 serial)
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

void AudioSinkTakeQueue::sinkFailed(quint64 serial)
{
    if (!m_running || serial != m_sinkSerial)
        return;
    // The output failed: the item it was playing ends, the rest goes on.
    m_drainTimer.stop();
    dropSink();
    m_feed->dropItem();
    startSink();
}

void AudioSinkTakeQueue::waitUntilPlayedOut()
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

void AudioSinkTakeQueue::finish()
{
    m_drainTimer.stop();
    dropSink();
    if (!m_running)
        return;
    m_running = false;
    emit lastItemEnded();
}

void AudioSinkTakeQueue::dropSink()
{
    if (!m_sink)
        return;
    QAudioSink *sink = m_sink;
    m_sink = nullptr;
    ++m_sinkSerial;
    disconnect(sink, nullptr, this, nullptr);
    sink->stop();
    // Its last stream operation may still be pending: kept a while, idle and
    // disconnected, also past the end of this queue.
    RetiredAudioOutputs::shared().retire(sink);
}
