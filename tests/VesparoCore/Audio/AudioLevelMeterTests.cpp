#include "Audio/AudioLevelMeter.h"

#include "CaptureTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// A square wave at half of full scale in the given encoding: RMS 0.5 in
// every channel that is not left silent.
QByteArray halfScaleSquare(AudioSampleFormat encoding, int channels, int frames, bool onlyFirstChannel = false)
{
    QByteArray out;
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            const bool silent = onlyFirstChannel && c > 0;
            const int sign = i % 2 ? 1 : -1;
            switch (encoding) {
            case AudioSampleFormat::uint8:
                out.append(char(silent ? 128 : 128 + sign * 64));
                break;
            case AudioSampleFormat::int16:
                CaptureTest::appendSample(out, qint16(silent ? 0 : sign * 16384));
                break;
            case AudioSampleFormat::int32: {
                const qint32 v = silent ? 0 : sign * 1073741824;
                out.append(reinterpret_cast<const char *>(&v), 4);
                break;
            }
            case AudioSampleFormat::float32: {
                const float v = silent ? 0.0f : float(sign) * 0.5f;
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

} // namespace

TEST(AudioLevelMeter, LevelIsLinearInDecibelsFromMinus60ToFullScale)
{
    const struct {
        float rms;
        double level;
    } cases[] = {
        {1.0f, 1.0},      {0.1f, 0.6667}, {0.001f, 0.0}, {0.0f, 0.0}, {0.00001f, 0.0},
        {0.5f, 0.8997},   {2.0f, 1.0},    {-1.0f, 0.0},
        {std::numeric_limits<float>::quiet_NaN(), 0.0},
    };
    for (const auto &c : cases)
        EXPECT_NEAR(AudioLevelMeter::normalizedLevel(c.rms), c.level, 0.0001) << "rms " << c.rms;

    EXPECT_EQ(AudioLevelMeter::normalizedLevel(std::span<const float>()), 0.0);
    const std::vector<float> samples{0.5f, -0.5f, 0.5f, -0.5f};
    EXPECT_NEAR(AudioLevelMeter::normalizedLevel(samples), 0.8997, 0.0001);
    EXPECT_EQ(AudioLevelMeter::pcm16Magnitude(-32768), 32768);
    EXPECT_EQ(AudioLevelMeter::pcm16Magnitude(-5), 5);
}

// Every encoding a device may deliver must measure alike; an encoding that
// measured as silence would let segments rotate in the middle of speech.
TEST(AudioLevelMeter, EveryEncodingAndChannelCountIsMeasured)
{
    const struct {
        AudioSampleFormat encoding;
        int channels;
        bool onlyFirstChannel;
        double level;
    } cases[] = {
        {AudioSampleFormat::uint8, 1, false, 0.8997},   {AudioSampleFormat::int16, 1, false, 0.8997},
        {AudioSampleFormat::int32, 1, false, 0.8997},   {AudioSampleFormat::float32, 1, false, 0.8997},
        {AudioSampleFormat::int16, 2, false, 0.8997},   {AudioSampleFormat::float32, 2, false, 0.8997},
        // Half the samples silent: RMS 0.3536, -9.03 dB.
        {AudioSampleFormat::float32, 2, true, 0.8495},  {AudioSampleFormat::uint8, 2, true, 0.8495},
    };
    for (const auto &c : cases) {
        const AudioInputBuffer buffer{{48000, c.channels, c.encoding},
                                      halfScaleSquare(c.encoding, c.channels, 480, c.onlyFirstChannel)};
        EXPECT_NEAR(AudioLevelMeter::normalizedLevel(buffer), c.level, 0.0005)
            << buffer.format.description().toStdString();
    }
}

TEST(AudioLevelMeter, EmptyOrUnreadableBuffersAreSilent)
{
    EXPECT_EQ(AudioLevelMeter::normalizedLevel(AudioInputBuffer{AudioInputFormat::speech(), {}}), 0.0);
    // A partial frame is no frame.
    EXPECT_EQ(AudioLevelMeter::normalizedLevel(AudioInputBuffer{AudioInputFormat::speech(), QByteArray("\x7f", 1)}),
              0.0);
    EXPECT_EQ(AudioLevelMeter::normalizedLevel(
                  AudioInputBuffer{{16000, 1, AudioSampleFormat::unknown}, QByteArray(64, '\x7f')}),
              0.0);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    QByteArray floats;
    floats.append(reinterpret_cast<const char *>(&nan), 4);
    EXPECT_EQ(AudioLevelMeter::normalizedLevel(AudioInputBuffer{{16000, 1, AudioSampleFormat::float32}, floats}), 0.0);
}
