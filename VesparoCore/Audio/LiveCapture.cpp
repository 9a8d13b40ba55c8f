#include "Audio/LiveCapture.h"

#include "Audio/AudioLevelMeter.h"
#include "Audio/RecordingNames.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

LiveCapture::LiveCapture(const QString &sessionDirectory, std::unique_ptr<SegmentFileWriter> firstFile,
                         const QString &firstURL)
    : m_sessionDirectory(sessionDirectory)
    , m_file(std::move(firstFile))
    , m_chunkURL(firstURL)
    , m_processingQueue("quilvo-mic-queue")
{
}

LiveCapture::~LiveCapture() = default;

void LiveCapture::consume(AudioInputBuffer buffer)
{
    if (buffer.frameCount() == 0)
        return;
    const double level = AudioLevelMeter::normalizedLevel(buffer);
    {
        std::lock_guard lock(m_lock);
        m_level = level;
    }
    m_processingQueue.async([this, buffer = std::move(buffer), level] { process(buffer, level); });
}

double LiveCapture::level() const
{
    std::lock_guard lock(m_lock);
    return m_level;
}

QList<CompletedSegment> LiveCapture::takeCompleted()
{
    std::lock_guard lock(m_lock);
    return std::exchange(m_completed, {});
}

std::optional<int> LiveCapture::writeError() const
{
    std::lock_guard lock(m_lock);
    return m_writeError;
}

void LiveCapture::waitUntilProcessed()
{
    m_processingQueue.sync([] {});
}

CompletedSegment LiveCapture::finish()
{
    CompletedSegment last;
    m_processingQueue.sync([this, &last] {
        QByteArray tail = m_converter ? m_converter->flush() : QByteArray();
        applyModestGain(tail);
        std::lock_guard lock(m_lock);
        if (!tail.isEmpty() && writeLocked(tail))
            m_chunkSampleCount += tail.size() / 2;
        m_file.reset();
        last = {m_chunkURL, m_chunkIndex, double(m_chunkSampleCount) / sampleRate};
    });
    return last;
}

void LiveCapture::process(const AudioInputBuffer &buffer, double level)
{
    QByteArray pcm = convert(buffer);
    if (pcm.isEmpty())
        return;
    applyModestGain(pcm);
    std::lock_guard lock(m_lock);
    if (!writeLocked(pcm))
        return;
    const qint64 frames = pcm.size() / 2;
    m_chunkSampleCount += frames;
    m_silenceSampleCount = isSilence(level) ? m_silenceSampleCount + frames : 0;
    if (m_chunkSampleCount >= rotationFrames && m_silenceSampleCount >= trailingSilenceFrames)
        rotateLocked();
}

// A new input format (another device after a restart) gets its own
// converter; the old one's held-back samples come first.
QByteArray LiveCapture::convert(const AudioInputBuffer &buffer)
{
    QByteArray tail;
    if (!m_converter || m_converter->inputFormat() != buffer.format) {
        if (m_converter)
            tail = m_converter->flush();
        m_converter = AudioFormatConverter::create(buffer.format);
        if (!m_converter)
            return tail;
    }
    return tail + m_converter->convert(buffer.bytes);
}

// Without a file (the capture has finished) samples are only counted.
bool LiveCapture::writeLocked(const QByteArray &pcm16)
{
    if (!m_file || m_file->append(pcm16))
        return true;
    if (!m_writeError)
        m_writeError = m_file->lastError() != 0 ? m_file->lastError() : EIO;
    return false;
}

void LiveCapture::rotateLocked()
{
    const qint64 nextIndex = m_chunkIndex + 1;
    const QString nextURL = m_sessionDirectory + QLatin1Char('/') + RecordingNames::segmentFileName(nextIndex);
    std::unique_ptr<SegmentFileWriter> next = SegmentFileWriter::create(nextURL);
    if (!next && m_file)
        return;
    m_file = std::move(next);
    m_completed.append({m_chunkURL, m_chunkIndex, double(m_chunkSampleCount) / sampleRate});
    m_chunkIndex = nextIndex;
    m_chunkURL = nextURL;
    m_chunkSampleCount = 0;
    m_silenceSampleCount = 0;
}

void LiveCapture::applyModestGain(QByteArray &pcm16)
{
    const qsizetype count = pcm16.size() / 2;
    if (count == 0)
        return;
    char *data = pcm16.data();
    qint32 peak = 0;
    for (qsizetype i = 0; i < count; ++i) {
        qint16 sample;
        std::memcpy(&sample, data + i * 2, 2);
        peak = std::max(peak, AudioLevelMeter::pcm16Magnitude(sample));
    }
    if (peak < 31 || peak > 13999)
        return;
    const double gain = std::min(24000.0 / peak, 5.0);
    for (qsizetype i = 0; i < count; ++i) {
        qint16 sample;
        std::memcpy(&sample, data + i * 2, 2);
        const double scaled = std::trunc(double(sample) * gain);
        sample = qint16(std::clamp(scaled, -32768.0, 32767.0));
        std::memcpy(data + i * 2, &sample, 2);
    }
}

bool LiveCapture::isSilence(double level)
{
    return level <= 0 || level * 60 - 60 < -50;
}
