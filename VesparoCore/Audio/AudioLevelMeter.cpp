#include "Audio/AudioLevelMeter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

template<typename Sample, typename Scale>
double sumOfSquares(const char *data, qint64 count, Scale toUnit)
{
    double sum = 0;
    for (qint64 i = 0; i < count; ++i) {
        Sample sample;
        std::memcpy(&sample, data + i * qint64(sizeof(Sample)), sizeof(Sample));
        const double value = toUnit(sample);
        sum += value * value;
    }
    return sum;
}

} // namespace

double AudioLevelMeter::normalizedLevel(float rms)
{
    const float decibels = rms > 0.00001f ? 20.0f * std::log10(rms) + 60.0f : -20.0f;
    const float level = std::clamp(decibels / 60.0f, 0.0f, 1.0f);
    return std::isnan(level) ? 0.0 : double(level);
}

double AudioLevelMeter::normalizedLevel(std::span<const float> samples)
{
    if (samples.empty())
        return 0;
    double sum = 0;
    for (const float sample : samples)
        sum += double(sample) * double(sample);
    return normalizedLevel(float(std::sqrt(sum / double(samples.size()))));
}

double AudioLevelMeter::normalizedLevel(const AudioInputBuffer &buffer)
{
    if (buffer.frameCount() == 0)
        return 0;
    return normalizedLevel(rootMeanSquare(buffer));
}

float AudioLevelMeter::rootMeanSquare(const AudioInputBuffer &buffer)
{
    const qint64 count = buffer.frameCount() * buffer.format.channelCount;
    if (count <= 0)
        return 0;
    const char *data = buffer.bytes.constData();
    double sum = 0;
    switch (buffer.format.sampleFormat) {
    case AudioSampleFormat::uint8:
        sum = sumOfSquares<quint8>(data, count, [](quint8 s) { return (double(s) - 128.0) / 128.0; });
        break;
    case AudioSampleFormat::int16:
        sum = sumOfSquares<qint16>(data, count, [](qint16 s) { return double(s) / 32768.0; });
        break;
    case AudioSampleFormat::int32:
        sum = sumOfSquares<qint32>(data, count, [](qint32 s) { return double(s) / 2147483648.0; });
        break;
    case AudioSampleFormat::float32:
        sum = sumOfSquares<float>(data, count, [](float s) { return double(s); });
        break;
    case AudioSampleFormat::unknown:
        return 0;
    }
    return float(std::sqrt(sum / double(count)));
}
