#include "Audio/AudioFormatConverter.h"

#include "CaptureTestSupport.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

using namespace CaptureTest;

namespace {

const AudioInputFormat stereoFloat48k{48000, 2, AudioSampleFormat::float32};

// Feeds the input in buffers of `frames` frames and ends it.
QByteArray convertInBuffers(AudioFormatConverter &converter, const QByteArray &input, qint64 frames)
{
    const qint64 step = frames * converter.inputFormat().bytesPerFrame();
    QByteArray out;
    for (qint64 at = 0; at < input.size(); at += step)
        out += converter.convert(input.mid(at, step));
    return out + converter.flush();
}

// Share of the signal's power at `frequency` (16 kHz samples).
double shareAt(const std::vector<double> &x, size_t from, size_t to, double frequency)
{
    double re = 0;
    double im = 0;
    double total = 0;
    for (size_t i = from; i < to; ++i) {
        const double phase = 2 * M_PI * frequency * double(i) / 16000.0;
        re += x[i] * std::cos(phase);
        im -= x[i] * std::sin(phase);
        total += x[i] * x[i];
    }
    const double n = double(to - from);
    return (2 * (re * re + im * im) / n) / total;
}

} // namespace

TEST(AudioFormatConverter, SpeechFormatPassesByteForByte)
{
    auto converter = AudioFormatConverter::create(AudioInputFormat::speech());
    ASSERT_TRUE(converter);
    EXPECT_TRUE(converter->isIdentity());
    QByteArray input(64000, Qt::Uninitialized);
    QRandomGenerator generator(7);
    for (char &byte : input)
        byte = char(generator.bounded(256));
    EXPECT_EQ(convertInBuffers(*converter, input, 1000), input);
}

// Buffer edges that are not whole output samples (1000 frames at 48 kHz is
// 333.3 at 16 kHz) show as distortion unless the resampler keeps its state.
TEST(AudioFormatConverter, A1kHzToneAt48kHzStereoArrivesAs1kHzAt16kHzMono)
{
    auto converter = AudioFormatConverter::create(stereoFloat48k);
    ASSERT_TRUE(converter);
    const QByteArray input = sine(stereoFloat48k, 1000, 0.5, 1.0);
    const std::vector<double> out = unitSamples(convertInBuffers(*converter, input, 1000));
    EXPECT_NEAR(double(out.size()), 16000.0, 2.0);
    ASSERT_GT(out.size(), 15000u);
    const size_t from = 800;
    const size_t to = out.size() - 800;
    EXPECT_GT(shareAt(out, from, to, 1000), 0.999);
    EXPECT_NEAR(rms(out, from, to), 0.5 / std::sqrt(2.0), 0.005);
}

TEST(AudioFormatConverter, A12kHzToneIsFilteredOutInsteadOfFoldingDown)
{
    auto reference = AudioFormatConverter::create(stereoFloat48k);
    auto converter = AudioFormatConverter::create(stereoFloat48k);
    ASSERT_TRUE(reference && converter);
    const std::vector<double> passed = unitSamples(convertInBuffers(*reference, sine(stereoFloat48k, 1000, 0.5, 1.0), 1024));
    const std::vector<double> aliased = unitSamples(convertInBuffers(*converter, sine(stereoFloat48k, 12000, 0.5, 1.0), 1024));
    ASSERT_GT(aliased.size(), 15000u);
    const double attenuation = 20 * std::log10(std::max(rms(aliased, 800, aliased.size() - 800), 1e-9)
                                                / rms(passed, 800, passed.size() - 800));
    EXPECT_LT(attenuation, -40.0);
}

TEST(AudioFormatConverter, ChannelsAreAveragedInEveryEncoding)
{
    struct Case {
        AudioInputFormat format;
        QByteArray frame;
        qint16 expected;
    };
    auto bytes = [](auto... values) {
        QByteArray out;
        (out.append(reinterpret_cast<const char *>(&values), sizeof(values)), ...);
        return out;
    };
    const Case cases[] = {
        {{16000, 2, AudioSampleFormat::int16}, bytes(qint16(1000), qint16(3000)), 2000},
        {{16000, 2, AudioSampleFormat::int16}, bytes(qint16(1000), qint16(-1000)), 0},
        {{16000, 1, AudioSampleFormat::uint8}, bytes(quint8(192)), 16384},
        {{16000, 1, AudioSampleFormat::uint8}, bytes(quint8(0)), -32768},
        {{16000, 1, AudioSampleFormat::int32}, bytes(qint32(1073741824)), 16384},
        {{16000, 3, AudioSampleFormat::float32}, bytes(0.25f, 0.5f, 0.75f), 16384},
        // Out of range and not-a-number floats are clipped and silenced.
        {{16000, 1, AudioSampleFormat::float32}, bytes(4.0f), 32767},
        {{16000, 1, AudioSampleFormat::float32}, bytes(std::numeric_limits<float>::quiet_NaN()), 0},
    };
    for (const Case &c : cases) {
        auto converter = AudioFormatConverter::create(c.format);
        ASSERT_TRUE(converter);
        const std::vector<qint16> out = samplesOf(converter->convert(c.frame + c.frame));
        ASSERT_EQ(out.size(), 2u) << c.format.description().toStdString();
        EXPECT_EQ(out[0], c.expected) << c.format.description().toStdString();
    }
}

TEST(AudioFormatConverter, FormatsItCannotReadAreRefused)
{
    EXPECT_FALSE(AudioFormatConverter::create({0, 1, AudioSampleFormat::int16}));
    EXPECT_FALSE(AudioFormatConverter::create({16000, 0, AudioSampleFormat::int16}));
    EXPECT_FALSE(AudioFormatConverter::create({16000, 1, AudioSampleFormat::unknown}));
}
