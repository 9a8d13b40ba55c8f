#pragma once

#include <cstdint>
#include <string>

// whisper.cpp aborts the whole process when handed a model file of the other
// kind, so each file's header is checked before the library sees it.
class ModelHeader {
public:
    enum class Verdict {
        accepted,
        // Missing, too short, not a regular file, or not of the kind.
        refused,
        // There, but opening or reading it failed (no permission, an I/O error).
        unreadable,
    };
    struct Check {
        Verdict verdict = Verdict::refused;
        int error = 0; // the errno of an unreadable file
    };

    // The numbers of a speech model's header that size its buffers, and the file's size.
    struct SpeechShape {
        std::int32_t vocabulary = 0;
        std::int32_t audioContext = 0;
        std::int32_t width = 0; // of the audio and the text layers alike
        std::int32_t audioLayers = 0;
        std::int32_t textContext = 0;
        std::int32_t textLayers = 0;
        std::int32_t mels = 0;
        std::int32_t fileType = 0; // the weights' type, with a quantisation version in its thousands
        std::uint64_t fileBytes = 0;
    };

    // "ggml" magic followed by a whisper vocabulary size. The numbers of an
    // accepted file go to `shape` when one is given.
    static Check checkSpeechModel(const std::string &path, SpeechShape *shape = nullptr);
    // "ggml" magic followed by the Silero VAD model type.
    static Check checkVadModel(const std::string &path);

    static bool isSpeechModel(const std::string &path) { return checkSpeechModel(path).verdict == Verdict::accepted; }
    static bool isVadModel(const std::string &path) { return checkVadModel(path).verdict == Verdict::accepted; }
};
