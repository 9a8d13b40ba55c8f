#include "SpeechDecoder.h"

#include "DecoderParameters.h"
#include "ModelHeader.h"
#include "RequestFailure.h"

#include <whisper.h>

#include <climits>

namespace {

whisper_context *loadSpeechModel(const std::string &path)
{
    if (!ModelHeader::isSpeechModel(path))
        return nullptr;
    whisper_context_params params = whisper_context_default_params();
    params.use_gpu = false;
    try {
        return whisper_init_from_file_with_params(path.c_str(), params);
    } catch (...) {
        return nullptr;
    }
}

whisper_vad_context *loadVadModel(const std::string &path)
{
    if (!ModelHeader::isVadModel(path))
        return nullptr;
    whisper_vad_context_params params = whisper_vad_default_context_params();
    params.use_gpu = false;
    try {
        return whisper_vad_init_from_file_with_params(path.c_str(), params);
    } catch (...) {
        return nullptr;
    }
}

} // namespace

std::unique_ptr<SpeechDecoder> SpeechDecoder::load(const std::string &speechModelPath,
                                                   const std::string &vadModelPath, LoadResult &result)
{
    whisper_context *context = loadSpeechModel(speechModelPath);
    if (!context) {
        result = LoadResult::speechModelFailed;
        return nullptr;
    }
    whisper_vad_context *vad = loadVadModel(vadModelPath);
    if (!vad) {
        whisper_free(context);
        result = LoadResult::vadModelFailed;
        return nullptr;
    }
    result = LoadResult::loaded;
    return std::unique_ptr<SpeechDecoder>(new SpeechDecoder(context, vad, vadModelPath));
}

SpeechDecoder::SpeechDecoder(whisper_context *context, whisper_vad_context *vad, std::string vadModelPath)
    : m_context(context), m_vad(vad), m_vadModelPath(std::move(vadModelPath))
{
}

SpeechDecoder::~SpeechDecoder()
{
    whisper_vad_free(m_vad);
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

bool SpeechDecoder::hasSpeech(const std::vector<float> &samples)
{
    // The reader caps a request at 60 s, far below INT_MAX samples.
    whisper_vad_segments *segments = whisper_vad_segments_from_samples(
        m_vad, DecoderParameters::preCheck(), samples.data(), static_cast<int>(samples.size()));
    if (!segments)
        throw RequestFailure(FailureReason::voiceDetectionFailed);
    const int count = whisper_vad_segments_n_segments(segments);
    whisper_vad_free_segments(segments);
    return count >= 1;
}

std::optional<SpeechDecoder::Transcript> SpeechDecoder::decode(const std::vector<float> &samples,
                                                               const DecodingRequest &request)
{
    const whisper_full_params params = DecoderParameters::decoding(request, m_vadModelPath);
    if (whisper_full(m_context, params, samples.data(), static_cast<int>(samples.size())) != 0)
        throw RequestFailure(FailureReason::inferenceFailed);

    const int segments = whisper_full_n_segments(m_context);
    // Without a segment the decoder's language is left over from an earlier
    // request, so nothing is reported.
    if (segments <= 0)
        return std::nullopt;

    Transcript transcript;
    for (int i = 0; i < segments; ++i) {
        if (const char *text = whisper_full_get_segment_text(m_context, i))
            transcript.text += text;
    }
    const char *language = whisper_lang_str(whisper_full_lang_id(m_context));
    if (!language)
        throw RequestFailure(FailureReason::inferenceFailed);
    transcript.language = language;
    return transcript;
}
