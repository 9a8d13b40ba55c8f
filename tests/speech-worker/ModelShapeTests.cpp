#include "WorkerTestSupport.h"

#include "IsolatedFolders.h"
#include "SpeechDecoder.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>

namespace {

// The generator's models of a real size must still say their scripted words,
// or the speed benchmark would time a decoder that fails.
class RealModelShapeTest : public IsolatedTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(RealModelShapeTest, LoadsAndSaysTheScriptedWords)
{
    const QString tone = folders.path(QStringLiteral("tone.wav"));
    ASSERT_TRUE(Wav::write(tone, Wav::tone(16000)));
    const ProgramResult result = runWorker(TestModels::path(GetParam()), TestModels::vadSpeech(),
                                           requestLine("shaped", tone, "\"threads\":4"));
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput,
              readyLine + "\n{\"id\":\"shaped\",\"language\":\"en\",\"segments\":[],\"text\":\" hello world\"}\n");
}

INSTANTIATE_TEST_SUITE_P(Shapes, RealModelShapeTest,
                         ::testing::Values("scripted-en-tiny.bin", "scripted-en-base.bin"),
                         [](const auto &info) {
                             return std::string(info.param).substr(12, 4); // tiny, base
                         });

// The decoder gets the speech cut out as the library would cut it when it
// ran the voice model itself; any other cut changes what it transcribes.
TEST(SpeechOnlyTest, CutsSegmentsAsTheLibraryDoes)
{
    std::vector<float> samples(16000); // 1 s; each sample holds its own index
    std::iota(samples.begin(), samples.end(), 1.0f);
    const auto cut = [&](const SpeechDecoder::Segments &segments) {
        return SpeechDecoder::speechOnly(samples, segments, 0.1f);
    };

    EXPECT_TRUE(cut({}).empty());

    // One segment: exactly its samples, no overlap after the last.
    const auto one = cut({{10, 20}});
    ASSERT_EQ(one.size(), 1600u);
    EXPECT_EQ(one.front(), 1601.0f);
    EXPECT_EQ(one.back(), 3200.0f);

    // Two segments: the first runs on by the overlap, then 0.1 s of silence.
    const auto two = cut({{0, 10}, {50, 60}});
    ASSERT_EQ(two.size(), 3200u + 1600u + 1600u);
    EXPECT_EQ(two[3199], 3200.0f);
    EXPECT_EQ(two[3200], 0.0f);
    EXPECT_EQ(two[4799], 0.0f);
    EXPECT_EQ(two[4800], 8001.0f);

    // A segment reaching past the end stops one sample short of it, as in the library.
    const auto tail = cut({{90, 110}});
    ASSERT_EQ(tail.size(), 1600u - 1);
    EXPECT_EQ(tail.back(), 15999.0f);
}

} // namespace
