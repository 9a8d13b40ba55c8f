/*
 * Synthesises small WAV files and checks which sentence SpokenDelivery::summary makes of them, or
 * that it gives nothing. Tone bursts stand in for syllables: a Bursts value becomes samples, wav
 * wraps them in a header, and the fixture writes the bytes to disk and returns the path to pass
 * on. Loudness, pitch and gaps are varied to change the wording, and chunk sizes and padding are
 * bent to test the parsing.
 */
#include "IsolatedFolders.h"

#include "TextProcessing/SpokenDelivery.h"

#include <QFile>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

// Used both to turn seconds into sample counts and in the WAV header, so the durations in the
// tests hold for the reader too.
constexpr int kRate = 16000;

// Tone bursts separated by silence; `level` is the RMS of each burst.
struct Bursts {
    int count;
    double onSeconds;
    double offSeconds;
    // A fraction of full scale. It must stay below about 0.7, or the sine's peak no longer fits in
    // a qint16.
    double level;
    double hz;
};

void appendSilence(std::vector<qint16> &samples, double seconds)
{
    samples.insert(samples.end(), std::size_t(seconds * kRate), 0);
}

void appendBursts(std::vector<qint16> &samples, const Bursts &b)
{
    // A sine peaks at the square root of two times its RMS: level 0.2 gives a peak of about 9268.
    const double amplitude = b.level * std::numbers::sqrt2 * 32767;
    for (int n = 0; n < b.count; ++n) {
        const int length = int(b.onSeconds * kRate);
        for (int i = 0; i < length; ++i)
            samples.push_back(qint16(std::lround(amplitude * std::sin(2 * std::numbers::pi * b.hz * i / kRate))));
        // No gap follows the last burst, so silence at the end comes from speech's silenceAfter
        // alone.
        if (n + 1 < b.count)
            appendSilence(samples, b.offSeconds);
    }
}

std::vector<qint16> speech(const Bursts &b, double silenceBefore = 0, double silenceAfter = 0)
{
    std::vector<qint16> samples;
    appendSilence(samples, silenceBefore);
    appendBursts(samples, b);
    appendSilence(samples, silenceAfter);
    return samples;
}

// Writes the lowest byte first, as WAV requires, whatever the byte order of the host.
void appendU32(QByteArray &out, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((value >> (8 * i)) & 0xff));
}

// The declared size leaves out the pad byte: "abc" declares 3 but takes up 4. Passing false for
// pad builds a deliberately misaligned file.
QByteArray chunk(const char id[4], const QByteArray &body, bool pad = true)
{
    QByteArray out(id, 4);
    appendU32(out, quint32(body.size()));
    out += body;
    if (pad && body.size() % 2)
        out.append('\0');
    return out;
}

// A WAV file: RIFF header, a format chunk, `extra` chunks, then "data"
// (declaring `dataSize`, by default the bytes that follow).
QByteArray wav(const std::vector<qint16> &samples, const QByteArray &extra = {},
               std::optional<quint32> dataSize = std::nullopt)
{
    QByteArray pcm;
    for (qint16 s : samples) {
        pcm.append(char(quint16(s) & 0xff));
        pcm.append(char(quint16(s) >> 8));
    }
    QByteArray format;
    // Each word with two halves packs two 16-bit fields, low half first: PCM and one channel,
    // then, after the sample rate and bytes per second, 2 bytes per frame and 16 bits per sample.
    for (quint32 v : {0x00010001u, quint32(kRate), quint32(kRate * 2), 0x00100002u})
        appendU32(format, v);
    QByteArray body = QByteArray("WAVE") + chunk("fmt ", format) + extra;
    // Written by hand instead of through chunk, so that the declared size can differ from the real
    // one.
    body += QByteArray("data");
    appendU32(body, dataSize.value_or(quint32(pcm.size())));
    body += pcm;
    QByteArray file("RIFF");
    appendU32(file, quint32(body.size()));
    return file + body;
}

// About 2 seconds with 12 bursts, or six a second; kSteady has roughly three and kQuietAndHesitant
// fewer than two.
const Bursts kLoudAndQuick{12, 0.12, 0.05, 0.2, 180};
const Bursts kQuietAndHesitant{6, 0.3, 0.4, 0.03, 180};
const Bursts kSteady{8, 0.25, 0.1, 0.05, 120};

QString sentence(const char *details)
{
    return QStringLiteral("How you said it: %1. Stays on this computer.").arg(QLatin1String(details));
}

class SpokenDeliveryTest : public IsolatedTest {
protected:
    QString file(const QByteArray &contents)
    {
        // The counter gives each file of a test its own name, so a call with two files does not
        // overwrite the first.
        const QString path = folders.path(QStringLiteral("take-%1.wav").arg(++m_count));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(contents);
        return path;
    }

private:
    int m_count = 0;
};

} // namespace

TEST_F(SpokenDeliveryTest, OneSentenceForLoudnessAndPace)
{
    EXPECT_EQ(SpokenDelivery::summary({file(wav(speech(kLoudAndQuick)))}), sentence("raised and quick"));
    EXPECT_EQ(SpokenDelivery::summary({file(wav(speech(kQuietAndHesitant)))}), sentence("quiet and hesitant"));
    EXPECT_EQ(SpokenDelivery::summary({file(wav(speech(kSteady)))}), sentence("steady"));
}

TEST_F(SpokenDeliveryTest, AHighVoiceCountsAsRaised)
{
    // Level and rhythm are the same in both checks, so the pitch alone decides between "raised"
    // and "steady".
    Bursts high = kSteady;
    high.level = 0.045;
    high.hz = 230;
    EXPECT_EQ(SpokenDelivery::summary({file(wav(speech(high)))}), sentence("raised"));
    high.hz = 150;
    EXPECT_EQ(SpokenDelivery::summary({file(wav(speech(high)))}), sentence("steady"));
}

TEST_F(SpokenDeliveryTest, OnlySilenceAfterSpeechCountsAsPause)
{
    EXPECT_EQ(SpokenDelivery::summary({file(wav(speech(kSteady, 1.5, 0)))}), sentence("steady"));
    EXPECT_EQ(SpokenDelivery::summary({file(wav(speech(kSteady, 0, 1.5)))}), sentence("hesitant"));
    // The same holds across the files of one take.
    EXPECT_EQ(SpokenDelivery::summary({file(wav(speech(kSteady))), file(wav(speech({0, 0, 0, 0, 0}, 1.5)))}),
              sentence("hesitant"));
}

TEST_F(SpokenDeliveryTest, TooLittleSpeechOrNoUsableFileGivesNothing)
{
    EXPECT_EQ(SpokenDelivery::summary({}), std::nullopt);
    // Two bursts make only half a second of tone.
    EXPECT_EQ(SpokenDelivery::summary({file(wav(speech({2, 0.25, 0.1, 0.05, 120})))}), std::nullopt);
    EXPECT_EQ(SpokenDelivery::summary({folders.path("missing.wav")}), std::nullopt);
    EXPECT_EQ(SpokenDelivery::summary({file(wav({}))}), std::nullopt); // exactly 44 bytes
    // The "data" id ends at byte 40, so this cut removes its size field and all samples.
    EXPECT_EQ(SpokenDelivery::summary({file(wav(speech(kSteady)).left(40))}), std::nullopt);
    EXPECT_EQ(SpokenDelivery::summary({file(QByteArray(4096, 'x'))}), std::nullopt);
    // Unreadable files are left out; the rest still counts.
    EXPECT_EQ(SpokenDelivery::summary({folders.path("missing.wav"), file(wav(speech(kSteady)))}), sentence("steady"));
}

TEST_F(SpokenDeliveryTest, ChunkWalkSkipsPadsAndSurvivesLyingSizes)
{
    const std::vector<qint16> samples = speech(kSteady);
    // An odd chunk before "data" is followed by its pad byte.
    EXPECT_EQ(SpokenDelivery::summary({file(wav(samples, chunk("LIST", "abc")))}), sentence("steady"));
    // Without the pad the walk lands one byte off and finds no "data".
    EXPECT_EQ(SpokenDelivery::summary({file(wav(samples, chunk("LIST", "abc", false)))}), std::nullopt);
    // A "data" chunk that claims more than the file holds is read to the end.
    EXPECT_EQ(SpokenDelivery::summary({file(wav(samples, {}, 50'000'000))}), sentence("steady"));
    EXPECT_EQ(SpokenDelivery::summary({file(wav(samples, {}, 0xFFFFFFFF))}), sentence("steady"));
    // A chunk whose size points past the end ends the walk: no loop, no read
    // beyond the file.
    QByteArray huge("JUNK");
    // The size is odd, so adding the pad byte in 32 bits would wrap to 0 and the walk would
    // wrongly reach the "data" chunk right behind this header.
    appendU32(huge, 0xFFFFFFFF);
    EXPECT_EQ(SpokenDelivery::summary({file(wav(samples, huge))}), std::nullopt);
}

TEST_F(SpokenDeliveryTest, OnlyTheFirstTwentySecondsOfAFileCount)
{
    // The speech lasts 2.7 seconds, so it still fits after 17 seconds of silence, but after 20
    // none of it is within the limit.
    EXPECT_EQ(SpokenDelivery::summary({file(wav(speech(kSteady, 17.0)))}), sentence("steady"));
    EXPECT_EQ(SpokenDelivery::summary({file(wav(speech(kSteady, 20.0)))}), std::nullopt);
}
