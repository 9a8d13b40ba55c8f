#include "WorkerTestSupport.h"

#include "IsolatedFolders.h"
#include "RequestFailure.h"
#include "WavReader.h"

#include <QDir>

#include <optional>

#include <sys/stat.h>

namespace {

using Outcome = std::optional<FailureReason>; // no value: read fine

std::vector<std::int16_t> ramp(int count)
{
    std::vector<std::int16_t> values(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        values[std::size_t(i)] = std::int16_t(i * 7 - 1000);
    return values;
}

const QByteArray fmt16 = Wav::chunk("fmt ", Wav::fmtBody());
const QByteArray data = Wav::chunk("data", Wav::samples(ramp(100)));

} // namespace

class WavReaderTest : public IsolatedTest {
protected:
    // Writes bytes to a file and reads it back: the samples, or the failure.
    Outcome read(const QByteArray &bytes, std::vector<float> *samples = nullptr)
    {
        const QString path = folders.path(QStringLiteral("audio.wav"));
        EXPECT_TRUE(Wav::write(path, bytes));
        try {
            std::vector<float> result = WavReader::read(path.toStdString());
            if (samples)
                *samples = std::move(result);
            return std::nullopt;
        } catch (const RequestFailure &failure) {
            return failure.reason();
        }
    }
};

TEST_F(WavReaderTest, ConvertsSamplesToFloats)
{
    std::vector<float> samples;
    ASSERT_EQ(read(Wav::file({-32768, 0, 16384, 32767, -1}), &samples), std::nullopt);
    EXPECT_EQ(samples, (std::vector<float>{-1.0f, 0.0f, 0.5f, 0.999969482421875f, -1.0f / 32768}));
}

TEST_F(WavReaderTest, AcceptsOrRejectsFilesByTheirChunks)
{
    const auto fmt = [](std::uint16_t format, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
        return Wav::chunk("fmt ", Wav::fmtBody(format, channels, rate, bits));
    };
    QByteArray wrongRiffSize = Wav::riff(fmt16 + data);
    wrongRiffSize[4] = '\x10';
    wrongRiffSize[7] = '\x7f';

    const struct {
        const char *name;
        QByteArray bytes;
        Outcome outcome;
        std::size_t samples = 100;
    } cases[] = {
        {"plain", Wav::riff(fmt16 + data), std::nullopt},
        {"LIST between fmt and data", Wav::riff(fmt16 + Wav::chunk("LIST", QByteArray(26, 'i')) + data), std::nullopt},
        {"odd chunk skipped with its pad byte", Wav::riff(fmt16 + Wav::chunk("junk", "abc") + data), std::nullopt},
        {"chunks before fmt", Wav::riff(Wav::chunk("fact", "1234") + Wav::chunk("bext", "x") + fmt16 + data), std::nullopt},
        {"18-byte fmt", Wav::riff(Wav::chunk("fmt ", Wav::fmtBody(1, 1, 16000, 16, 2)) + data), std::nullopt},
        {"wrong RIFF size", wrongRiffSize, std::nullopt},
        {"empty data", Wav::riff(fmt16 + Wav::chunk("data", {})), std::nullopt, 0},
        {"bytes after data", Wav::riff(fmt16 + data + Wav::chunk("LIST", "trailing")), std::nullopt},
        {"a later fmt decides", Wav::riff(fmt(3, 1, 16000, 32) + fmt16 + data), std::nullopt},
        {"a later bad fmt decides", Wav::riff(fmt16 + fmt(1, 1, 8000, 16) + data), FailureReason::invalidAudioWindow},
        {"extensible format", Wav::riff(fmt(0xFFFE, 1, 16000, 16) + data), FailureReason::invalidAudioWindow},
        {"float format", Wav::riff(fmt(3, 1, 16000, 16) + data), FailureReason::invalidAudioWindow},
        {"stereo", Wav::riff(fmt(1, 2, 16000, 16) + data), FailureReason::invalidAudioWindow},
        {"8 bits", Wav::riff(fmt(1, 1, 16000, 8) + data), FailureReason::invalidAudioWindow},
        {"48 kHz", Wav::riff(fmt(1, 1, 48000, 16) + data), FailureReason::invalidAudioWindow},
        {"data before fmt", Wav::riff(data + fmt16), FailureReason::invalidAudioWindow},
        {"odd data length", Wav::riff(fmt16 + Wav::chunk("data", QByteArray(32'001, '\0'))), FailureReason::invalidAudioWindow},
        {"data over 60 s", Wav::riff(fmt16 + Wav::chunkHeader("data", 1'920'002) + QByteArray(1'920'002, '\0')),
         FailureReason::invalidAudioWindow},
        {"data shorter than declared", Wav::riff(fmt16 + Wav::chunkHeader("data", 32'000) + QByteArray(10'000, '\0')),
         FailureReason::truncatedAudio},
        {"data header without data", Wav::riff(fmt16 + Wav::chunkHeader("data", 2)), FailureReason::truncatedAudio},
        {"no chunk at all", "RIFF\x04\0\0\0WAVE", FailureReason::invalidAudio},
        {"fmt shorter than 16", Wav::riff(Wav::chunk("fmt ", Wav::fmtBody().left(14)) + data), FailureReason::invalidAudio},
        {"fmt cut by the end of file", Wav::riff(Wav::chunkHeader("fmt ", 16) + "\1\0\1\0"), FailureReason::invalidAudio},
        {"no data chunk", Wav::riff(fmt16 + Wav::chunk("LIST", "info")), FailureReason::invalidAudio},
        {"chunk larger than the file", Wav::riff(fmt16 + Wav::chunkHeader("LIST", 0xFFFFFFFF) + data), FailureReason::invalidAudio},
        {"not RIFF", "RIFX" + Wav::riff(fmt16 + data).mid(4), FailureReason::invalidAudio},
        {"not WAVE", Wav::riff(fmt16 + data).replace(8, 4, "AVI "), FailureReason::invalidAudio},
        {"shorter than 12 bytes", "RIFF\0\0\0\0WAV", FailureReason::invalidAudio},
        {"empty file", QByteArray(), FailureReason::invalidAudio},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> samples;
        EXPECT_EQ(read(c.bytes, &samples), c.outcome);
        if (!c.outcome) {
            EXPECT_EQ(samples.size(), c.samples);
        }
    }
}

TEST_F(WavReaderTest, AcceptsExactlySixtySeconds)
{
    std::vector<float> samples;
    EXPECT_EQ(read(Wav::silence(960'000), &samples), std::nullopt);
    EXPECT_EQ(samples.size(), 960'000u);
}

TEST_F(WavReaderTest, PathsThatAreNoReadableFileAreInvalidAudio)
{
    const QString fifo = folders.path(QStringLiteral("fifo.wav"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString unreadable = folders.path(QStringLiteral("unreadable.wav"));
    ASSERT_TRUE(Wav::write(unreadable, Wav::silence(10)));
    QFile::setPermissions(unreadable, {});

    for (const QString &path : {folders.path(QStringLiteral("missing.wav")), folders.root(), fifo, unreadable}) {
        SCOPED_TRACE(path.toStdString());
        if (path == unreadable && ::geteuid() == 0)
            continue; // root reads it anyway
        try {
            WavReader::read(path.toStdString());
            ADD_FAILURE() << "read without failure";
        } catch (const RequestFailure &failure) {
            EXPECT_EQ(failure.reason(), FailureReason::invalidAudio);
        }
    }
}
