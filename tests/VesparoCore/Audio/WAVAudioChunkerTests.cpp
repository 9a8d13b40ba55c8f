/*
 * Checks how WAVAudioChunker writes, reads, judges and cuts 16-bit mono recordings, and how the
 * transcripts of the pieces are joined again. The inputs are built byte by byte with the
 * WAVTestFiles helpers, so broken sizes, odd chunks and foreign identifiers can be set up exactly.
 * Tests of pure functions work in memory, while those that touch files use a fixture with its own
 * folders. Most tests run a table of cases on both sides of a limit, and the case name or its
 * values appear in a failure.
 */
#include "Audio/AudioFileError.h"
#include "Audio/WAVAudioChunker.h"
#include "IsolatedFolders.h"
#include "WAVTestFiles.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace WAVTestFiles;

namespace {

// Inputs go to "in" and results to "job". Keeping them apart lets a test show that cutting leaves
// nothing beside the recording.
class WAVAudioChunkerTest : public IsolatedTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(folders.path("job")));
        ASSERT_TRUE(QDir().mkpath(folders.path("in")));
    }
    // A second call with the same name replaces the file, which the tables use to run case after
    // case on one path.
    QString input(const QString &name, const QByteArray &bytes)
    {
        const QString path = folders.path("in/" + name);
        writeFile(path, bytes);
        return path;
    }
    QString job() const { return folders.path("job"); }
};

} // namespace

// Five bytes are two and a half samples: the odd length shows that the sizes count the bytes as
// given, 36 + 5 = 41 = 0x29, and that the file ends after 49 bytes.
TEST_F(WAVAudioChunkerTest, WritesTheExact44ByteHeaderPrivately)
{
    const QString file = folders.path("job/out.wav");
    WAVAudioChunker::writePCM16MonoWAV(QByteArray::fromHex("0180ff7f02"), file);
    const QByteArray expected = QByteArray::fromHex(
        "52494646" "29000000" "57415645"          // "RIFF", 36 + 5, "WAVE"
        "666d7420" "10000000" "0100" "0100"       // "fmt ", 16, PCM, mono
        "803e0000" "007d0000" "0200" "1000"       // 16000 Hz, 32000 B/s, align 2, 16 bits
        "64617461" "05000000" "0180ff7f02");      // "data", 5, samples, no pad byte
    EXPECT_EQ(readFile(file), expected);
    EXPECT_EQ(mode(file), 0600u);
    EXPECT_EQ(QDir(job()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"out.wav"}) << "no temporary file left behind";
}

// The expected pair is the offset of the samples and their length. With LIST first, 12 (RIFF) + 24
// (fmt) + 44 (LIST) + 8 (data header) gives 88. A data size larger than the file is cut to the 6
// bytes present, and without a data chunk all after byte 44 counts: 64 - 44 = 20.
TEST(WAVAudioChunker, FindsTheSamplesByWalkingTheChunks)
{
    using P = WAVAudioChunker::PCMPayload;
    const QByteArray tail = samples({1, 2, 3});
    struct Case {
        const char *name;
        QByteArray contents;
        P expected;
    } cases[] = {
        {"bare 44-byte header", wav({}), {44, 0}},
        {"LIST chunk before data", riff(fmtChunk() + chunk("LIST", QByteArray(36, 'x')) + chunk("data", tail)), {88, 6}},
        {"odd chunk is padded", riff(chunk("odd ", QByteArray(17, 'x')) + fmtChunk() + chunk("data", tail)), {12 + 8 + 18 + 24 + 8, 6}},
        {"data size beyond the file", riff(fmtChunk() + chunkWithSize("data", 0xFFFFFFFFu, tail)), {44, 6}},
        {"no data chunk", riff(fmtChunk() + chunk("junk", QByteArray(20, 'x'))), {44, 12 + 24 + 28 - 44}},
        {"non-ASCII id is not data", riff(fmtChunk() + chunk("d\xe1t\xe1", tail) + chunk("data", tail)), {12 + 24 + 14 + 8, 6}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WAVAudioChunker::pcmPayloadBounds(c.contents), c.expected) << c.name;

    // Too short to hold a header, wrong first mark, wrong form type, and one byte less than the 44
    // that the first case above accepts.
    for (const QByteArray &bad : {QByteArray("RIFF"), wav({}).replace(0, 4, "RIFX"),
                                  wav(tail).replace(8, 4, "AVI "), wav({}).left(43)}) {
        try {
            WAVAudioChunker::pcmPayloadBounds(bad);
            ADD_FAILURE() << "accepted " << bad.toHex().toStdString();
        } catch (const AudioFileError &error) {
            EXPECT_EQ(error.kind(), AudioFileError::Kind::invalidWAV);
            EXPECT_EQ(error.message(), "Transcription failed: Recording is not a valid WAV file.");
            EXPECT_EQ(error.reason(), "Recording is not a valid WAV file.");
        }
    }
}

// The limit itself is not enough: 1.40 s of 2.0 s is incomplete, 2.5 ms more is complete, and
// likewise at 8.20 s of 10 s. For the short take of 1.9 s, 0.01 s is enough but nothing at all is
// not.
TEST(WAVAudioChunker, JudgesCaptureCompleteness)
{
    struct Case {
        double recorded, elapsed;
        bool complete;
    } cases[] = {
        {0.01, 1.9, true}, {0.0, 1.9, false}, {0.0, 0.2, false},
        {1.4025, 2.0, true}, {1.40, 2.0, false},
        {8.2025, 10.0, true}, {8.20, 10.0, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WAVAudioChunker::captureLooksComplete(c.recorded, c.elapsed), c.complete)
            << c.recorded << " of " << c.elapsed;
}

// Either limit is enough alone. The size limit includes its own value, 1,600,000 bytes or 50 s at
// 32,000 bytes a second, while exactly 60.0 s is still not cut.
TEST(WAVAudioChunker, DecidesChunkingBySizeOrDuration)
{
    EXPECT_FALSE(WAVAudioChunker::needsChunking(1'599'999));
    EXPECT_TRUE(WAVAudioChunker::needsChunking(1'600'000));
    EXPECT_FALSE(WAVAudioChunker::needsChunking(1'000'000, 60.0));
    EXPECT_TRUE(WAVAudioChunker::needsChunking(1'000'000, 60.5));
    EXPECT_TRUE(WAVAudioChunker::needsChunking(1'600'000, 10.0));
}

// The peak of 400 counts as audible in both directions. -32768 has its own case because its
// magnitude does not fit in a qint16. Loud bytes in another chunk or behind the data chunk must
// not count.
TEST_F(WAVAudioChunkerTest, FindsAudibleEnergyAtTheSilencePeak)
{
    const QByteArray quiet = samples({399, -399, 0, 12, -1});
    struct Case {
        const char *name;
        QByteArray contents;
        bool audible;
    } cases[] = {
        {"one sample at -400", wav(quiet + samples({-400}) + quiet), true},
        {"+400", wav(samples({400})), true},
        {"-32768", wav(samples({-32768})), true},
        {"all within 399", wav(quiet), false},
        {"header only", wav({}), false},
        {"chunks never reach data", riff(fmtChunk() + chunk("LIST", samples({-20000, 20000}))), false},
        {"loud bytes after a short data chunk", riff(fmtChunk() + chunk("data", quiet)) + samples({-20000}), false},
        // The energy test does not look for the RIFF marks.
        {"loud sample without RIFF mark", wav(samples({5000})).replace(0, 4, "XXXX"), true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WAVAudioChunker::hasAudibleEnergy(input("e.wav", c.contents), 400), c.audible) << c.name;
    EXPECT_FALSE(WAVAudioChunker::hasAudibleEnergy(folders.path("missing.wav"), 400));
}

TEST_F(WAVAudioChunkerTest, CountsSustainedWindowsNotNecessarilyInARow)
{
    // A window of 320 samples at amplitude 40 is above -60 dBFS RMS (40/32768
    // squared is 1.49e-6); at amplitude 30 it is below (8.4e-7).
    const QByteArray loud = samples(QList<qint16>(320, 40));
    const QByteArray soft = samples(QList<qint16>(320, 30));
    // Each round is three whole windows, so the loud ones stay aligned to the window grid and
    // never touch each other. Eight of them are enough, seven are not.
    const auto spread = [&](int loudWindows) {
        QByteArray out;
        for (int i = 0; i < loudWindows; ++i)
            out += soft + silence(320) + loud;
        return out;
    };
    EXPECT_FALSE(WAVAudioChunker::hasSustainedAudio(input("a.wav", wav(spread(7)))));
    EXPECT_TRUE(WAVAudioChunker::hasSustainedAudio(input("a.wav", wav(spread(8)))));
    EXPECT_FALSE(WAVAudioChunker::hasSustainedAudio(input("a.wav", wav(samples(QList<qint16>(319, 20000))))));
    // A trailing part shorter than a window is not counted: 7.5 loud windows are 7.
    EXPECT_FALSE(WAVAudioChunker::hasSustainedAudio(
        input("a.wav", wav(samples(QList<qint16>(320 * 7 + 160, 20000))))));
    EXPECT_FALSE(WAVAudioChunker::hasSustainedAudio(input("a.wav", wav(spread(9)).replace(8, 4, "WAVX"))));
    EXPECT_FALSE(WAVAudioChunker::hasSustainedAudio(folders.path("missing.wav")));
}

// A recording of exactly chunkBytes still comes back as its own path, with nothing written to the
// job folder.
TEST_F(WAVAudioChunkerTest, ShortRecordingsAreNotCut)
{
    for (const qint64 bytes : {qint64(0), qint64(32000), WAVAudioChunker::chunkBytes}) {
        const QString file = input("segment-0000.wav", wav(positionalSamples(bytes)));
        EXPECT_EQ(WAVAudioChunker::splitIntoOverlappingChunks(file, job()), QStringList{file}) << bytes;
    }
    // These 44 bytes are no WAV file, yet they are returned and not refused, unlike the 100 bytes
    // of the same kind in the test of bad input below.
    const QString tiny = input("tiny.wav", QByteArray(44, 'x'));
    EXPECT_EQ(WAVAudioChunker::splitIntoOverlappingChunks(tiny, job()), QStringList{tiny});
    EXPECT_TRUE(QDir(job()).isEmpty());
}

// Each chunk starts 1,712,000 bytes after the one before and holds up to 1,760,000, so neighbours
// share 48,000 bytes, or 1.5 s. At 1,760,003 bytes the last half sample is dropped and the second
// chunk ends at 1,760,002.
TEST_F(WAVAudioChunkerTest, CutsLongRecordingsIntoOverlappingChunksInTheJobFolder)
{
    struct Range {
        qint64 start, end;
    };
    struct Case {
        const char *name;
        qint64 sampleBytes;
        QList<Range> chunks;
    } cases[] = {
        {"just over 55 s", 1'760'002, {{0, 1'760'000}, {1'712'000, 1'760'002}}},
        {"odd byte count", 1'760'003, {{0, 1'760'000}, {1'712'000, 1'760'002}}},
        {"3,500,000 bytes", 3'500'000, {{0, 1'760'000}, {1'712'000, 3'472'000}, {3'424'000, 3'500'000}}},
        {"two minutes", 120 * 32000, {{0, 1'760'000}, {1'712'000, 3'472'000}, {3'424'000, 3'840'000}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Chunk names repeat from case to case, so leftovers could pass for new results. The
        // folder must be made again, as splitting into a missing one fails.
        QDir(job()).removeRecursively();
        QDir().mkpath(job());
        const QByteArray pcm = positionalSamples(c.sampleBytes);
        // An input with an extra chunk: the chunks get a fresh 44-byte header.
        const QByteArray original = riff(fmtChunk() + chunk("LIST", QByteArray(26, 'i')) + chunk("data", pcm));
        const QString file = input("segment-0003.wav", original);

        const QStringList chunks = WAVAudioChunker::splitIntoOverlappingChunks(file, job());

        ASSERT_EQ(chunks.size(), c.chunks.size());
        for (int k = 0; k < chunks.size(); ++k) {
            EXPECT_EQ(chunks[k], QDir(job()).filePath(QStringLiteral("segment-0003-chunk-%1.wav").arg(k, 4, 10, QLatin1Char('0'))));
            const QByteArray body = pcm.mid(c.chunks[k].start, c.chunks[k].end - c.chunks[k].start);
            EXPECT_EQ(readFile(chunks[k]), WAVAudioChunker::pcm16MonoWAVHeader(quint32(body.size())) + body) << k;
            EXPECT_EQ(mode(chunks[k]), 0600u);
        }
        EXPECT_EQ(readFile(file), original) << "input unchanged";
        EXPECT_EQ(QDir(folders.path("in")).entryList(QDir::Files | QDir::Hidden), QStringList{"segment-0003.wav"})
            << "nothing written beside the input";
    }
}

TEST_F(WAVAudioChunkerTest, SplittingReportsBadInputAndWriteFailures)
{
    // After a call that throws nothing, invalidData is returned merely to have a value; the
    // failure is already recorded.
    const auto kindOf = [](auto &&call) {
        try {
            call();
        } catch (const AudioFileError &error) {
            return error.kind();
        }
        ADD_FAILURE() << "nothing thrown";
        return AudioFileError::Kind::invalidData;
    };
    const QString notWav = input("x.wav", QByteArray(100, 'x'));
    EXPECT_EQ(kindOf([&] { WAVAudioChunker::splitIntoOverlappingChunks(notWav, job()); }),
              AudioFileError::Kind::invalidWAV);
    EXPECT_EQ(kindOf([&] { WAVAudioChunker::splitIntoOverlappingChunks(folders.path("missing.wav"), job()); }),
              AudioFileError::Kind::fileSystem);
    // Long enough to be cut: a short recording would be returned without the missing folder being
    // touched.
    const QString longFile = input("long.wav", wav(positionalSamples(2'000'000)));
    EXPECT_EQ(kindOf([&] { WAVAudioChunker::splitIntoOverlappingChunks(longFile, folders.path("no-such-folder")); }),
              AudioFileError::Kind::fileSystem);
}

// Three shared words are joined, two are not: "went home" stays doubled. Words are compared
// without case and punctuation, and the earlier spelling is kept, so "Home." stays and "home,"
// goes.
TEST(WAVAudioChunker, JoinsTranscriptsWithoutRepeatingTheOverlap)
{
    struct Case {
        QStringList texts;
        QString joined;
    } cases[] = {
        {{"the quick brown fox jumps", "brown fox jumps over the dog"}, "the quick brown fox jumps over the dog"},
        {{"and so we went Home.", "we went home, and slept"}, "and so we went Home. and slept"},
        {{"we went home", "went home now"}, "we went home went home now"},
        {{"  ", "good morning"}, "good morning"},
        {{}, ""},
        {{"\n\t", " "}, ""},
        // The longest overlap wins, and the rest of the next text is re-spaced.
        {{"a b c a b c", "a b c a b c d\n e"}, "a b c a b c d e"},
        // A chunk that only repeats the overlap adds nothing.
        {{"one two three four", "two three four"}, "one two three four"},
        // No overlap keeps the next text as it is, trimmed.
        {{"first part", " second  part "}, "first part second  part"},
        {{"x y z", "y z w", "z w v"}, "x y z y z w z w v"},
        // Words that are only punctuation compare as empty; accents and other
        // scripts fold to lower case like any letter.
        {{"Über — Café Straße", "über — café straße weiter"}, "Über — Café Straße weiter"},
        {{"ΑΒΓ δεζ ηθι", "αβγ, ΔΕΖ. ηθι! κλμ"}, "ΑΒΓ δεζ ηθι κλμ"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WAVAudioChunker::joinTranscripts(c.texts), c.joined) << c.texts.join('|').toStdString();
}
