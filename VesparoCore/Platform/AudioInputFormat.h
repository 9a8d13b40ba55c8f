#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The sample encodings an audio input can deliver. Samples are always
// interleaved and in the machine's byte order (little-endian here).
enum class AudioSampleFormat {
    unknown,
    uint8,   // unsigned, silence at 128
    int16,
    int32,
    float32, // full scale 1.0
};

// What an audio input delivers: rate, channels and encoding.
struct AudioInputFormat {
    int sampleRate = 0;
    int channelCount = 0;
    AudioSampleFormat sampleFormat = AudioSampleFormat::unknown;

    // The recordings' own format: 16 kHz, one channel, 16-bit.
    static AudioInputFormat speech() { return {16000, 1, AudioSampleFormat::int16}; }

    bool isValid() const
    {
        return sampleRate > 0 && channelCount > 0 && sampleFormat != AudioSampleFormat::unknown;
    }
    int bytesPerSample() const;
    int bytesPerFrame() const { return bytesPerSample() * channelCount; }
    // "48000 Hz, 2 channels, float32", for log lines and test failures.
    QString description() const;

    bool operator==(const AudioInputFormat &) const = default;
};

// One buffer of whole frames as the input delivered it.
struct AudioInputBuffer {
    AudioInputFormat format;
    QByteArray bytes;

    qint64 frameCount() const
    {
        const int frameBytes = format.bytesPerFrame();
        return frameBytes > 0 ? bytes.size() / frameBytes : 0;
    }
};
