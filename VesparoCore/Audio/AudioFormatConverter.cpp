#include "Audio/AudioFormatConverter.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int targetRate = 16000;

template<typename Sample, typename Scale>
void averageChannels(const char *data, qint64 frames, int channels, float *out, Scale toUnit)
{
    const qint64 frameBytes = qint64(sizeof(Sample)) * channels;
    for (qint64 frame = 0; frame < frames; ++frame) {
        double sum = 0;
        for (int channel = 0; channel < channels; ++channel) {
            Sample sample;
            std::memcpy(&sample, data + frame * frameBytes + channel * qint64(sizeof(Sample)), sizeof(Sample));
            sum += toUnit(sample);
        }
        out[frame] = float(sum / channels);
    }
}

} // namespace

std::unique_ptr<AudioFormatConverter> AudioFormatConverter::create(const AudioInputFormat &input)
{
    if (!input.isValid())
        return nullptr;
    std::unique_ptr<AudioFormatConverter> converter(new AudioFormatConverter(input));
    if (input.sampleRate != targetRate) {
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        // One thread: the resampler runs on the capture's own queue.
        const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        soxr_error_t error = nullptr;
        converter->m_resampler = soxr_create(double(input.sampleRate), double(targetRate), 1, &error, &io, &quality,
                                             &runtime);
        if (error || !converter->m_resampler)
            return nullptr;
    }
    return converter;
}

AudioFormatConverter::AudioFormatConverter(const AudioInputFormat &input)
    : m_input(input)
{
}

AudioFormatConverter::~AudioFormatConverter()
{
    if (m_resampler)
        soxr_delete(m_resampler);
}

QByteArray AudioFormatConverter::convert(const QByteArray &bytes)
{
    if (m_flushed)
        return {};
    if (isIdentity())
        return bytes.left(bytes.size() - bytes.size() % 2);
    downmix(bytes);
    if (!m_resampler)
        return toPCM16(m_mono.data(), m_mono.size());
    m_resampled.clear();
    resampleInto(m_mono.data(), m_mono.size(), m_resampled);
    return toPCM16(m_resampled.data(), m_resampled.size());
}

QByteArray AudioFormatConverter::flush()
{
    if (m_flushed || !m_resampler)
        return {};
    m_flushed = true;
    m_resampled.clear();
    resampleInto(nullptr, 0, m_resampled);
    return toPCM16(m_resampled.data(), m_resampled.size());
}

void AudioFormatConverter::downmix(const QByteArray &bytes)
{
    const int channels = m_input.channelCount;
    const qint64 frames = bytes.size() / m_input.bytesPerFrame();
    m_mono.resize(size_t(frames));
    const char *data = bytes.constData();
    switch (m_input.sampleFormat) {
    case AudioSampleFormat::uint8:
        averageChannels<quint8>(data, frames, channels, m_mono.data(),
                                [](quint8 s) { return (double(s) - 128.0) / 128.0; });
        break;
    case AudioSampleFormat::int16:
        averageChannels<qint16>(data, frames, channels, m_mono.data(), [](qint16 s) { return double(s) / 32768.0; });
        break;
    case AudioSampleFormat::int32:
        averageChannels<qint32>(data, frames, channels, m_mono.data(),
                                [](qint32 s) { return double(s) / 2147483648.0; });
        break;
    case AudioSampleFormat::float32:
        averageChannels<float>(data, frames, channels, m_mono.data(), [](float s) {
            return std::isfinite(s) ? double(s) : 0.0;
        });
        break;
    case AudioSampleFormat::unknown:
        m_mono.clear();
        break;
    }
}

// Feeds `frames` samples (none and a null pointer: the end of the input) and
// collects everything the resampler gives back.
void AudioFormatConverter::resampleInto(const float *input, size_t frames, std::vector<float> &out)
{
    const size_t blockFrames = size_t(double(frames) * targetRate / m_input.sampleRate) + 256;
    m_block.resize(blockFrames);
    size_t used = 0;
    for (int round = 0; round < 100000; ++round) {
        size_t taken = 0;
        size_t made = 0;
        const soxr_error_t error = input
            ? soxr_process(m_resampler, input + used, frames - used, &taken, m_block.data(), m_block.size(), &made)
            : soxr_process(m_resampler, nullptr, 0, nullptr, m_block.data(), m_block.size(), &made);
        if (error)
            return;
        used += taken;
        out.insert(out.end(), m_block.begin(), m_block.begin() + qsizetype(made));
        const bool inputLeft = input && used < frames;
        if (!inputLeft && made < m_block.size())
            return;
    }
}

QByteArray AudioFormatConverter::toPCM16(const float *samples, size_t count)
{
    QByteArray out(qsizetype(count * 2), Qt::Uninitialized);
    char *data = out.data();
    for (size_t i = 0; i < count; ++i) {
        const long scaled = std::lrint(double(samples[i]) * 32768.0);
        const qint16 value = qint16(std::clamp<long>(scaled, -32768, 32767));
        std::memcpy(data + i * 2, &value, 2);
    }
    return out;
}
