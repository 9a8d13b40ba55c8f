#pragma once

#include "Platform/AudioInputFormat.h"

#include <QByteArray>

#include <memory>
#include <vector>

struct soxr;

// Turns an input's buffers into the recordings' format, 16 kHz mono 16-bit:
// channels are averaged down to one first, then a streaming libsoxr
// resampler changes the rate, keeping its filter state from one buffer to
// the next so buffer edges leave no mark. 16 kHz mono 16-bit input passes
// byte for byte.
//
// Not thread-safe: one converter belongs to one thread (the capture's
// processing queue).
class AudioFormatConverter {
public:
    // None when the format is not valid or no resampler can be made for it.
    static std::unique_ptr<AudioFormatConverter> create(const AudioInputFormat &input);
    ~AudioFormatConverter();
    AudioFormatConverter(const AudioFormatConverter &) = delete;
    AudioFormatConverter &operator=(const AudioFormatConverter &) = delete;

    const AudioInputFormat &inputFormat() const { return m_input; }
    bool isIdentity() const { return m_input == AudioInputFormat::speech(); }

    // Little-endian 16-bit samples for whole frames of the input format (a
    // trailing partial frame is ignored). The resampler holds back a few
    // milliseconds, which come out with later calls or flush().
    QByteArray convert(const QByteArray &bytes);

    // Ends the input and gives what the resampler still holds. The
    // converter takes no input afterwards.
    QByteArray flush();

private:
    explicit AudioFormatConverter(const AudioInputFormat &input);
    void downmix(const QByteArray &bytes);
    void resampleInto(const float *input, size_t frames, std::vector<float> &out);
    static QByteArray toPCM16(const float *samples, size_t count);

    AudioInputFormat m_input;
    soxr *m_resampler = nullptr;
    bool m_flushed = false;
    std::vector<float> m_mono;
    std::vector<float> m_resampled;
    std::vector<float> m_block;
};
