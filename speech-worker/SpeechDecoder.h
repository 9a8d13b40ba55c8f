#pragma once

#include "DecodingRequest.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

struct whisper_context;
struct whisper_vad_context;

// The two models, loaded once, and the work done with them for one request.
class SpeechDecoder {
public:
    enum class LoadResult { loaded, speechModelFailed, vadModelFailed };

    struct Transcript {
        std::string text;
        std::string language; // the library's short code
    };

    // Returns null unless both models loaded; result says which one failed.
    static std::unique_ptr<SpeechDecoder> load(const std::string &speechModelPath, const std::string &vadModelPath,
                                               LoadResult &result);
    ~SpeechDecoder();
    SpeechDecoder(const SpeechDecoder &) = delete;
    SpeechDecoder &operator=(const SpeechDecoder &) = delete;

    // Throws unsupportedLanguage unless the library knows the code, or it is "auto".
    static void checkLanguage(const std::string &language);

    // Whether the voice-activity model finds any speech segment in samples
    // (not empty). Throws voiceDetectionFailed.
    bool hasSpeech(const std::vector<float> &samples);

    // Decodes all samples. No value when the decoder found no segment.
    // Throws inferenceFailed.
    std::optional<Transcript> decode(const std::vector<float> &samples, const DecodingRequest &request);

private:
    SpeechDecoder(whisper_context *context, whisper_vad_context *vad, std::string vadModelPath);

    whisper_context *m_context;
    whisper_vad_context *m_vad;
    std::string m_vadModelPath;
};
