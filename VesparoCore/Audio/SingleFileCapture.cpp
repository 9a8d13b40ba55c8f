#include "Audio/SingleFileCapture.h"

#include "Audio/AudioLevelMeter.h"

#include <cmath>

SingleFileCapture::SingleFileCapture(std::unique_ptr<SegmentFileWriter> file)
    : m_file(std::move(file))
    , m_url(m_file ? m_file->path() : QString())
    , m_processingQueue("quilvo-mic-queue")
{
}

SingleFileCapture::~SingleFileCapture() = default;

void SingleFileCapture::consume(AudioInputBuffer buffer)
{
    if (buffer.frameCount() == 0)
        return;
    const float rms = AudioLevelMeter::rootMeanSquare(buffer);
    {
        std::lock_guard lock(m_lock);
        m_power = rms > 0 ? std::max(20.0f * std::log10(rms), -160.0f) : -160.0f;
    }
    m_processingQueue.async([this, buffer = std::move(buffer)] { write(buffer); });
}

float SingleFileCapture::averagePower() const
{
    std::lock_guard lock(m_lock);
    return m_power;
}

SingleFileCapture::Result SingleFileCapture::finish()
{
    Result result;
    m_processingQueue.sync([this, &result] {
        std::lock_guard lock(m_lock);
        m_file.reset();
        result = {m_url, double(m_frames) / 16000.0, !m_failed, m_writeError};
    });
    return result;
}

void SingleFileCapture::write(const AudioInputBuffer &buffer)
{
    std::lock_guard lock(m_lock);
    if (!m_file)
        return;
    if (buffer.format != AudioInputFormat::speech()) {
        m_failed = true;
        return;
    }
    if (!m_file->append(buffer.bytes)) {
        m_failed = true;
        if (m_writeError == 0)
            m_writeError = m_file->lastError();
        return;
    }
    m_frames += buffer.frameCount();
}
