/*
 * Checks how DecoderParameters turns a DecodingRequest into whisper.cpp settings, with no model or
 * audio loaded. The tests fill in a request, pass it to decoding() and compare fields of the
 * returned struct; clampThreads() and preCheck() are also called directly. Settings the program
 * picks are compared with literals, while those left to whisper.cpp are compared with the
 * library's own default structs.
 */
#include "DecoderParameters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

// The result is the whole part held within 1 to 6: 2.9 gives 2, 0.9 gives 1 and 6.5 gives 6.
// Converting a double outside int's range to int is undefined in C++, so the huge, infinite and
// NaN rows need handling before any conversion.
TEST(DecoderParameters, ThreadCountIsCutAndClamped)
{
    const struct {
        double wanted;
        int threads;
    } cases[] = {
        {0, 1}, {-5, 1}, {0.9, 1}, {1, 1}, {2.9, 2}, {4, 4}, {6, 6}, {6.5, 6}, {100, 6},
        {1e300, 6}, {-1e300, 1}, {std::numeric_limits<double>::infinity(), 6},
        {std::numeric_limits<double>::quiet_NaN(), 1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(DecoderParameters::clampThreads(c.wanted), c.threads) << c.wanted;
        DecodingRequest request;
        request.threads = DecoderParameters::clampThreads(c.wanted);
        EXPECT_EQ(DecoderParameters::decoding(request, "vad.bin").n_threads, c.threads);
    }
}

// A translate request takes effect for "auto" but is dropped for "de" and "hi". The fallback step
// of 0.2 belongs to "hi" alone. Matching is case-sensitive, so "HI" and "AUTO" get neither.
TEST(DecoderParameters, TranslationAndTemperatureFallbackDependOnTheExactLanguage)
{
    const struct {
        const char *language;
        bool translateAsked;
        bool translate;
        float temperatureIncrement;
    } cases[] = {
        {"auto", true, true, 0.0f},
        {"auto", false, false, 0.0f},
        {"de", true, false, 0.0f},
        {"en", false, false, 0.0f},
        {"hi", false, false, 0.2f},
        {"hi", true, false, 0.2f},
        {"HI", false, false, 0.0f},
        {"AUTO", true, false, 0.0f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language);
        DecodingRequest request;
        request.language = c.language;
        request.translate = c.translateAsked;
        const whisper_full_params params = DecoderParameters::decoding(request, "vad.bin");
        EXPECT_EQ(params.translate, c.translate);
        EXPECT_FLOAT_EQ(params.temperature_inc, c.temperatureIncrement);
        EXPECT_STREQ(params.language, c.language);
    }
}

// An empty prompt must arrive as a null pointer, not as "". A single space still counts as a
// prompt, so nothing is trimmed.
TEST(DecoderParameters, EmptyPromptMeansNoPrompt)
{
    DecodingRequest request;
    EXPECT_EQ(DecoderParameters::decoding(request, "vad.bin").initial_prompt, nullptr);
    request.prompt = " ";
    EXPECT_STREQ(DecoderParameters::decoding(request, "vad.bin").initial_prompt, " ");
}

TEST(DecoderParameters, FixedDecoderSettings)
{
    const std::string vad = "/models/ggml-silero-v6.2.0.bin";
    const DecodingRequest request;
    const whisper_full_params params = DecoderParameters::decoding(request, vad);
    // Defaults are fetched for the same sampling strategy, since whisper.cpp fills some fields
    // differently for each strategy.
    const whisper_full_params defaults = whisper_full_default_params(WHISPER_SAMPLING_BEAM_SEARCH);
    EXPECT_EQ(params.strategy, WHISPER_SAMPLING_BEAM_SEARCH);
    EXPECT_EQ(params.beam_search.beam_size, 3);
    EXPECT_TRUE(params.no_context);
    EXPECT_FALSE(params.print_progress || params.print_realtime || params.print_timestamps);
    EXPECT_TRUE(params.suppress_nst);
    EXPECT_FLOAT_EQ(params.temperature, 0.0f);
    EXPECT_FLOAT_EQ(params.entropy_thold, 2.4f);
    EXPECT_FLOAT_EQ(params.logprob_thold, -1.0f);
    EXPECT_FLOAT_EQ(params.no_speech_thold, 0.6f);
    EXPECT_EQ(params.n_threads, 6);
    EXPECT_STREQ(params.language, "en");
    EXPECT_TRUE(params.vad);
    EXPECT_STREQ(params.vad_model_path, vad.c_str());
    EXPECT_FLOAT_EQ(params.vad_params.threshold, 0.55f);
    EXPECT_EQ(params.vad_params.min_speech_duration_ms, 280);
    EXPECT_EQ(params.vad_params.speech_pad_ms, 280);
    // Left to the library.
    EXPECT_EQ(params.greedy.best_of, defaults.greedy.best_of);
    EXPECT_EQ(params.no_timestamps, defaults.no_timestamps);
    EXPECT_EQ(params.suppress_blank, defaults.suppress_blank);
    EXPECT_EQ(params.vad_params.min_silence_duration_ms, defaults.vad_params.min_silence_duration_ms);
}

// The pre-check is looser than decoding: threshold 0.5 against 0.55, and 250 ms of speech against
// 280.
TEST(DecoderParameters, PreCheckSettings)
{
    const whisper_vad_params params = DecoderParameters::preCheck();
    const whisper_vad_params defaults = whisper_vad_default_params();
    EXPECT_FLOAT_EQ(params.threshold, 0.5f);
    EXPECT_EQ(params.min_speech_duration_ms, 250);
    EXPECT_EQ(params.speech_pad_ms, 300);
    EXPECT_EQ(params.min_silence_duration_ms, defaults.min_silence_duration_ms);
    EXPECT_FLOAT_EQ(params.max_speech_duration_s, defaults.max_speech_duration_s);
    EXPECT_FLOAT_EQ(params.samples_overlap, defaults.samples_overlap);
}
