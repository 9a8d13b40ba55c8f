// Times the worker's own steps for one WAV file, in process, with the worker's
// code: reading the file, the voice pre-check, the decoder call (including
// cutting out the speech) and the reply line.
//   recognition_speed_probe MODEL VAD WAV THREADS REQUESTS
// Prints one JSON object of medians in milliseconds.
#include "DecodingRequest.h"
#include "ReplyLine.h"
#include "SpeechDecoder.h"
#include "WavReader.h"

#include <whisper.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Loads the decoder once, then puts the same WAV file through reading, pre-check, decoding and
// reply building as often as asked. Clock readings between the steps go through ms() into one
// vector per step, and median() reduces each vector to the figure printed. The load time is a
// single measurement, since loading happens once.
double ms(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Takes a copy, so sorting leaves the caller's order alone. The vector must not be empty, which
// the minimum of one request ensures.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void quiet(ggml_log_level, const char *, void *)
{
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s MODEL VAD WAV THREADS REQUESTS\n", argv[0]);
        return 2;
    }
    // Set before loading, so the library's messages during the load are dropped too.
    whisper_log_set(quiet, nullptr);
    const auto loadStart = Clock::now();
    SpeechDecoder::LoadResult result = SpeechDecoder::LoadResult::loaded;
    const auto decoder = SpeechDecoder::load(argv[1], argv[2], result);
    if (!decoder) {
        std::fprintf(stderr, "the models did not load\n");
        return 1;
    }
    const double load = ms(loadStart, Clock::now());

    DecodingRequest request;
    request.threads = std::atoi(argv[4]);
    const int requests = std::max(1, std::atoi(argv[5]));
    std::vector<double> reading, preCheck, decoding, replying, total;
    std::string text;
    for (int i = 0; i < requests; ++i) {
        // Neighbouring steps share a clock reading, so within one request the four steps add up to
        // the total. The printed medians need not, as each may come from a different request.
        const auto t0 = Clock::now();
        const std::vector<float> samples = WavReader::read(argv[3]);
        const auto t1 = Clock::now();
        const bool speech = decoder->hasSpeech(samples);
        const auto t2 = Clock::now();
        // Without speech the decoder is skipped and this step counts as nearly 0 ms, which pulls
        // the decode median down for a silent file.
        const auto transcript = speech ? decoder->decode(samples, request) : std::nullopt;
        const auto t3 = Clock::now();
        const std::string reply = transcript ? ReplyLine::transcript("1", transcript->language, transcript->text)
                                             : ReplyLine::empty("1");
        const auto t4 = Clock::now();
        reading.push_back(ms(t0, t1));
        preCheck.push_back(ms(t1, t2));
        decoding.push_back(ms(t2, t3));
        replying.push_back(ms(t3, t4));
        total.push_back(ms(t0, t4));
        // Overwritten on each pass, so the text printed is that of the last request.
        text = transcript ? transcript->text : std::string();
    }
    std::printf("{\"load\":%.2f,\"read\":%.2f,\"precheck\":%.2f,\"decode\":%.2f,\"reply\":%.2f,\"total\":%.2f,"
                "\"text\":\"%s\"}\n",
                load, median(reading), median(preCheck), median(decoding), median(replying), median(total),
                text.c_str());
    return 0;
}
