#include "SpeechDecoder.h"

#include "DecoderParameters.h"
#include "MemoryRoom.h"
#include "ModelHeader.h"
#include "ModelMemoryNeed.h"
#include "ModelTensorTable.h"
#include "RequestFailure.h"

#include <whisper.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

namespace {

// Null when the library gives no context; outOfMemory is set when an
// allocation was refused on the way.
whisper_context *initContext(const std::string &path, bool &outOfMemory)
{
    whisper_context_params params = whisper_context_default_params();
    params.use_gpu = false;
    try {
        return whisper_init_from_file_with_params_no_state(path.c_str(), params);
    } catch (const std::bad_alloc &) {
        outOfMemory = true;
    } catch (...) {
    }
    return nullptr;
}

whisper_vad_context *initVad(const std::string &path, bool &outOfMemory)
{
    whisper_vad_context_params params = whisper_vad_default_context_params();
    params.use_gpu = false;
    // The voice model runs one tiny step per 32 ms of audio; handing each
    // step to several threads costs more than the step (18 s of audio: about
    // 50 ms on one thread, 80 to 140 ms on four).
    params.n_threads = 1;
    try {
        return whisper_vad_init_from_file_with_params(path.c_str(), params);
    } catch (const std::bad_alloc &) {
        outOfMemory = true;
    } catch (...) {
    }
    return nullptr;
}

// The decoder's buffers (key and value caches, compute buffers): every way
// this fails is an allocation that failed.
whisper_state *initState(whisper_context *context)
{
    try {
        return whisper_init_state(context);
    } catch (...) {
        return nullptr;
    }
}

// whisper.cpp 1.9.1 returns this when, at the first decode with several
// beams, it could not make the self-attention cache larger; it has freed
// the whole state then.
constexpr int stateLost = -7;

struct ProgressHooks {
    const SpeechDecoder::Progress &report;
    int percent = 0;

    void tell() noexcept
    {
        // Nothing may unwind through the library; a lost report costs nothing.
        try {
            report(percent);
        } catch (...) {
        }
    }
};

void onLibraryProgress(whisper_context *, whisper_state *, int percent, void *data)
{
    auto *hooks = static_cast<ProgressHooks *>(data);
    hooks->percent = std::clamp(percent, 0, 100);
    hooks->tell();
}

// Asked after each encoder pass and decoder step whether to stop: never,
// but it is the one sign of work between two stretches of audio.
bool onLibraryStep(void *data)
{
    static_cast<ProgressHooks *>(data)->tell();
    return false;
}

constexpr int sampleRate = WHISPER_SAMPLE_RATE;

// The library's own rounding between centiseconds and samples.
int centisecondsToSamples(std::int64_t centiseconds)
{
    return static_cast<int>((static_cast<double>(centiseconds) / 100.0) * sampleRate + 0.5);
}

} // namespace

std::vector<float> SpeechDecoder::speechOnly(const std::vector<float> &samples, const Segments &segments,
                                             float overlapSeconds)
{
    // Built as the library builds it when it runs its own voice detection:
    // each segment (all but the last with a short overlap), 0.1 s of silence
    // between segments. The decoder then sees the very same samples.
    std::vector<float> speech;
    if (segments.empty() || samples.empty())
        return speech;
    const int sampleCount = static_cast<int>(samples.size());
    const int overlap = static_cast<int>(overlapSeconds * sampleRate);
    const int silence = static_cast<int>(0.1 * sampleRate);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const bool last = i + 1 == segments.size();
        const int start = std::min(centisecondsToSamples(segments[i].start), sampleCount - 1);
        int end = std::min(centisecondsToSamples(segments[i].end), sampleCount - 1);
        if (!last)
            end = std::min(end + overlap, sampleCount - 1);
        if (end <= start)
            continue;
        speech.insert(speech.end(), samples.begin() + start, samples.begin() + end);
        if (!last)
            speech.insert(speech.end(), static_cast<std::size_t>(silence), 0.0f);
    }
    return speech;
}

std::unique_ptr<SpeechDecoder> SpeechDecoder::load(const std::string &speechModelPath,
                                                   const std::string &vadModelPath, LoadResult &result)
{
    ModelHeader::SpeechShape shape;
    const ModelHeader::Check speech = ModelHeader::checkSpeechModel(speechModelPath, &shape);
    if (speech.verdict != ModelHeader::Verdict::accepted) {
        result = speech.verdict == ModelHeader::Verdict::unreadable ? LoadResult::speechModelUnreadable
                                                                     : LoadResult::speechModelFailed;
        return nullptr;
    }
    // A damaged file is damaged whatever the memory: told first, it gets a
    // new download instead of a plea to close programs.
    const ModelHeader::Check table = ModelTensorTable::check(speechModelPath, shape);
    if (table.verdict != ModelHeader::Verdict::accepted) {
        result = table.verdict == ModelHeader::Verdict::unreadable ? LoadResult::speechModelUnreadable
                                                                    : LoadResult::speechModelFailed;
        return nullptr;
    }
    const ModelMemoryNeed need =
        ModelMemoryNeed::speechModel(shape, DecoderParameters::maxThreads) + ModelMemoryNeed::vadModel();
    const MemoryRoom before = MemoryRoom::measure();
    if (!before.fits(need)) {
        result = LoadResult::outOfMemory;
        return nullptr;
    }

    // The library says nothing of why a load failed. The file was sound and
    // the memory there: only one that others took meanwhile makes it a lack
    // of memory. What the worker holds itself since (the library keeps the
    // weights of a failed load) is no memory others took.
    bool allocationFailed = false;
    whisper_context *context = initContext(speechModelPath, allocationFailed);
    if (!context) {
        result = allocationFailed || !MemoryRoom::measureSince(before).fits(need) ? LoadResult::outOfMemory
                                                                                  : LoadResult::speechModelFailed;
        return nullptr;
    }
    whisper_state *state = initState(context);
    if (!state) {
        whisper_free(context);
        result = LoadResult::outOfMemory;
        return nullptr;
    }
    const ModelHeader::Check voice = ModelHeader::checkVadModel(vadModelPath);
    whisper_vad_context *vad =
        voice.verdict == ModelHeader::Verdict::accepted ? initVad(vadModelPath, allocationFailed) : nullptr;
    if (!vad) {
        whisper_free_state(state);
        whisper_free(context);
        if (voice.verdict == ModelHeader::Verdict::unreadable)
            result = LoadResult::vadModelUnreadable;
        else if (voice.verdict == ModelHeader::Verdict::accepted
                 && (allocationFailed || !MemoryRoom::measure().fits(ModelMemoryNeed::vadModel())))
            result = LoadResult::outOfMemory;
        else
            result = LoadResult::vadModelFailed;
        return nullptr;
    }
    result = LoadResult::loaded;
    return std::unique_ptr<SpeechDecoder>(new SpeechDecoder(context, state, vad, vadModelPath));
}

SpeechDecoder::SpeechDecoder(whisper_context *context, whisper_state *state, whisper_vad_context *vad,
                             std::string vadModelPath)
    : m_context(context), m_state(state), m_vad(vad), m_vadModelPath(std::move(vadModelPath))
{
}

SpeechDecoder::~SpeechDecoder()
{
    whisper_vad_free(m_vad);
    whisper_free_state(m_state);
    whisper_free(m_context);
}

void SpeechDecoder::checkLanguage(const std::string &language)
{
    if (language == "auto")
        return;
    // The library would see the code only up to a NUL byte: not the code asked for.
    if (language.find('\0') != std::string::npos || whisper_lang_id(language.c_str()) < 0)
        throw RequestFailure(FailureReason::unsupportedLanguage);
}

void SpeechDecoder::detect(const std::vector<float> &samples)
{
    m_detectedData = nullptr;
    if (!m_vad) {
        bool outOfMemory = false;
        m_vad = initVad(m_vadModelPath, outOfMemory);
        if (!m_vad)
            throw RequestFailure(outOfMemory ? FailureReason::outOfMemory : FailureReason::voiceDetectionFailed);
    }
    bool detected = false;
    // Left in the middle of its graph by an exception, the context would
    // abort the next detection; the next request loads the voice model anew.
    const auto dropContext = [this] {
        whisper_vad_free(m_vad);
        m_vad = nullptr;
    };
    try {
        // The reader caps a request at 60 s, far below INT_MAX samples.
        detected = whisper_vad_detect_speech(m_vad, samples.data(), static_cast<int>(samples.size()));
    } catch (const std::bad_alloc &) {
        dropContext();
        throw RequestFailure(FailureReason::outOfMemory);
    } catch (...) {
        dropContext();
        throw;
    }
    if (!detected)
        throw RequestFailure(FailureReason::voiceDetectionFailed);
    m_detectedData = samples.data();
    m_detectedSize = samples.size();
}

void SpeechDecoder::ensureDetected(const std::vector<float> &samples)
{
    if (m_detectedData != samples.data() || m_detectedSize != samples.size())
        detect(samples);
}

SpeechDecoder::Segments SpeechDecoder::segments(const whisper_vad_params &params)
{
    whisper_vad_segments *found = whisper_vad_segments_from_probs(m_vad, params);
    if (!found)
        throw RequestFailure(FailureReason::voiceDetectionFailed);
    Segments result;
    const int count = whisper_vad_segments_n_segments(found);
    result.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        // Centiseconds, whole numbers carried in a float.
        result.push_back({static_cast<std::int64_t>(whisper_vad_segments_get_segment_t0(found, i)),
                          static_cast<std::int64_t>(whisper_vad_segments_get_segment_t1(found, i))});
    }
    whisper_vad_free_segments(found);
    return result;
}

bool SpeechDecoder::hasSpeech(const std::vector<float> &samples)
{
    detect(samples);
    return !segments(DecoderParameters::preCheck()).empty();
}

std::optional<SpeechDecoder::Transcript> SpeechDecoder::decode(const std::vector<float> &samples,
                                                               const DecodingRequest &request,
                                                               const Progress &progress)
{
    whisper_full_params params = DecoderParameters::decoding(request, m_vadModelPath);
    ProgressHooks hooks{progress};
    if (progress) {
        params.progress_callback = onLibraryProgress;
        params.progress_callback_user_data = &hooks;
        params.abort_callback = onLibraryStep;
        params.abort_callback_user_data = &hooks;
    }
    std::vector<float> speech;
    const float *input = samples.data();
    std::size_t inputSize = samples.size();
    if (params.vad) {
        // The library would run the voice model over the whole request a
        // second time (and load a second copy of it); the probabilities of the
        // pre-check give the same segments, cut out exactly as it does.
        ensureDetected(samples);
        speech = speechOnly(samples, segments(params.vad_params), params.vad_params.samples_overlap);
        m_detectedData = nullptr;
        params.vad = false;
        // No speech for the decoder's settings: the library returns no segment.
        if (speech.empty())
            return std::nullopt;
        input = speech.data();
        inputSize = speech.size();
    }
    // A state lost to a lack of memory is made anew for the next request;
    // when that fails too, the request fails the same way.
    if (!m_state) {
        m_state = initState(m_context);
        if (!m_state)
            throw RequestFailure(FailureReason::outOfMemory);
    }
    int status = 0;
    // Left part-way through its work by an exception, the state is not used
    // again (its graph scheduler would abort the next decode).
    const auto dropState = [this] {
        whisper_free_state(m_state);
        m_state = nullptr;
    };
    try {
        status = whisper_full_with_state(m_context, m_state, params, input, static_cast<int>(inputSize));
    } catch (const std::bad_alloc &) {
        dropState();
        throw RequestFailure(FailureReason::outOfMemory);
    } catch (...) {
        dropState();
        throw;
    }
    if (status == stateLost) {
        m_state = nullptr;
        throw RequestFailure(FailureReason::outOfMemory);
    }
    if (status != 0)
        throw RequestFailure(FailureReason::inferenceFailed);

    const int segmentCount = whisper_full_n_segments_from_state(m_state);
    // Without a segment the decoder's language is left over from an earlier
    // request, so nothing is reported.
    if (segmentCount <= 0)
        return std::nullopt;

    Transcript transcript;
    for (int i = 0; i < segmentCount; ++i) {
        if (const char *text = whisper_full_get_segment_text_from_state(m_state, i))
            transcript.text += text;
    }
    const char *language = whisper_lang_str(whisper_full_lang_id_from_state(m_state));
    if (!language)
        throw RequestFailure(FailureReason::inferenceFailed);
    transcript.language = language;
    return transcript;
}
