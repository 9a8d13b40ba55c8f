#pragma once

#include "Audio/WAVAudioChunker.h"
#include "Platform/AudioInputFormat.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFuture>
#include <QThread>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

// Synthetic microphone audio for the capture tests.
namespace CaptureTest {

inline void appendSample(QByteArray &out, qint16 value)
{
    out.append(reinterpret_cast<const char *>(&value), 2);
}

// 16 kHz mono 16-bit square wave whose RMS is `dbfs` decibels full scale
// (its peak equals its RMS).
inline QByteArray square(double dbfs, double seconds)
{
    const qint16 amplitude = qint16(std::lround(32768.0 * std::pow(10.0, dbfs / 20.0)));
    const qint64 frames = std::llround(seconds * 16000);
    QByteArray out;
    out.reserve(frames * 2);
    for (qint64 i = 0; i < frames; ++i)
        appendSample(out, (i / 16) % 2 ? amplitude : qint16(-amplitude));
    return out;
}

inline QByteArray silenceFor(double seconds)
{
    return QByteArray(std::llround(seconds * 16000) * 2, '\0');
}

// A loud square wave that the capture's gain leaves alone, without a zero
// sample, so that the silence around it can be cut off again.
inline QByteArray loudTone(double seconds)
{
    QByteArray out;
    const qint64 frames = std::llround(seconds * 16000);
    for (qint64 i = 0; i < frames; ++i)
        appendSample(out, (i / 16) % 2 ? qint16(16000) : qint16(-16000));
    return out;
}

// A sine of `amplitude` (full scale 1.0) in any format, every channel alike.
inline QByteArray sine(const AudioInputFormat &format, double frequency, double amplitude, double seconds)
{
    const qint64 frames = std::llround(seconds * format.sampleRate);
    QByteArray out;
    out.reserve(frames * format.bytesPerFrame());
    for (qint64 i = 0; i < frames; ++i) {
        const double value = amplitude * std::sin(2 * M_PI * frequency * double(i) / format.sampleRate);
        for (int c = 0; c < format.channelCount; ++c) {
            switch (format.sampleFormat) {
            case AudioSampleFormat::uint8:
                out.append(char(quint8(std::lround(128 + value * 127))));
                break;
            case AudioSampleFormat::int16:
                appendSample(out, qint16(std::lround(value * 32767)));
                break;
            case AudioSampleFormat::int32: {
                const qint32 v = qint32(std::llround(value * 2147483647.0));
                out.append(reinterpret_cast<const char *>(&v), 4);
                break;
            }
            case AudioSampleFormat::float32: {
                const float v = float(value);
                out.append(reinterpret_cast<const char *>(&v), 4);
                break;
            }
            case AudioSampleFormat::unknown:
                break;
            }
        }
    }
    return out;
}

inline std::vector<qint16> samplesOf(const QByteArray &pcm16)
{
    std::vector<qint16> out(size_t(pcm16.size() / 2));
    if (!out.empty())
        std::memcpy(out.data(), pcm16.constData(), out.size() * 2);
    return out;
}

inline std::vector<double> unitSamples(const QByteArray &pcm16)
{
    std::vector<double> out;
    for (const qint16 s : samplesOf(pcm16))
        out.push_back(s / 32768.0);
    return out;
}

inline double rms(const std::vector<double> &values, size_t from, size_t to)
{
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += values[i] * values[i];
    return std::sqrt(sum / double(to - from));
}

// 16-bit samples without the zero samples at either end.
inline QByteArray withoutEdgeSilence(const QByteArray &pcm16)
{
    const std::vector<qint16> values = samplesOf(pcm16);
    size_t first = 0;
    while (first < values.size() && values[first] == 0)
        ++first;
    size_t end = values.size();
    while (end > first && values[end - 1] == 0)
        --end;
    return pcm16.mid(qsizetype(first * 2), qsizetype((end - first) * 2));
}

// The samples of a WAV file, found by walking its chunks.
inline QByteArray wavPayload(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray contents = file.readAll();
    const auto bounds = WAVAudioChunker::pcmPayloadBounds(contents);
    return contents.mid(bounds.offset, bounds.byteCount);
}

// Runs the event loop until the condition holds or the time is up.
inline bool spinUntil(const std::function<bool()> &condition, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

template<typename T>
bool settle(const QFuture<T> &future, int timeoutMs = 5000)
{
    return spinUntil([&] { return future.isFinished(); }, timeoutMs);
}

// The message of a failed future, or "" when it did not fail.
template<typename T>
QString failureOf(QFuture<T> future)
{
    try {
        future.waitForFinished();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

} // namespace CaptureTest
