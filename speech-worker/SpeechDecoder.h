#pragma once

#include "DecodingRequest.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct whisper_context;
struct whisper_state;
struct whisper_vad_context;
struct whisper_vad_params;

// The two models, loaded once, and the work done with them for one request.
class SpeechDecoder {
public:
    enum class LoadResult {
        loaded,
        speechModelFailed,
        speechModelUnreadable,
        vadModelFailed,
        vadModelUnreadable,
        // The memory to load the models and decode with them cannot be had.
        outOfMemory,
    };

    struct Transcript {
        std::string text;
        std::string language; // the library's short code
    };

    // Called while the decoder works, with how far it is through the audio
    // (0 to 100): when the library moves on to the next stretch of audio and
    // after each encoder pass and decoder step, so calls come at least once
    // per pass of the network. On the decoding thread.
    using Progress = std::function<void(int percent)>;

    // Returns null unless both models loaded; result says what failed.
    static std::unique_ptr<SpeechDecoder> load(const std::string &speechModelPath, const std::string &vadModelPath,
                                               LoadResult &result);
    ~SpeechDecoder();
    SpeechDecoder(const SpeechDecoder &) = delete;
    SpeechDecoder &operator=(const SpeechDecoder &) = delete;

    // Throws unsupportedLanguage unless the library knows the code, or it is "auto".
    static void checkLanguage(const std::string &language);

    // Whether the voice-activity model finds any speech segment in samples
    // (not empty), with the pre-check's settings. Throws voiceDetectionFailed,
    // or outOfMemory (the voice model is then loaded anew at the next call).
    bool hasSpeech(const std::vector<float> &samples);

    // Decodes the speech in samples, found with the decoder's own voice
    // settings. Reuses the voice model's pass of the hasSpeech() call just
    // before it on the same, unchanged vector; runs it otherwise. No value
    // when no segment was found. Throws voiceDetectionFailed, inferenceFailed,
    // or outOfMemory: the decoder's state is then gone, and the next call
    // makes it anew.
    std::optional<Transcript> decode(const std::vector<float> &samples, const DecodingRequest &request,
                                     const Progress &progress = {});

    struct Segment {
        std::int64_t start; // centiseconds
        std::int64_t end;
    };
    using Segments = std::vector<Segment>;

    // The samples of the segments, in the form the decoder gets them.
    static std::vector<float> speechOnly(const std::vector<float> &samples, const Segments &segments,
                                         float overlapSeconds);

private:
    SpeechDecoder(whisper_context *context, whisper_state *state, whisper_vad_context *vad,
                  std::string vadModelPath);

    void detect(const std::vector<float> &samples);
    void ensureDetected(const std::vector<float> &samples);
    Segments segments(const whisper_vad_params &params);

    whisper_context *m_context;
    // Loaded apart from the model, so a failure there is told from the file's.
    // Null once a decode ran short of memory (the library may have freed it).
    whisper_state *m_state;
    // Null once a detection ran short of memory.
    whisper_vad_context *m_vad;
    std::string m_vadModelPath;
    // The samples whose speech probabilities the voice model holds (null: none).
    const float *m_detectedData = nullptr;
    std::size_t m_detectedSize = 0;
};
