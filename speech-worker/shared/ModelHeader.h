#pragma once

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

    // "ggml" magic followed by a whisper vocabulary size.
    static Check checkSpeechModel(const std::string &path);
    // "ggml" magic followed by the Silero VAD model type.
    static Check checkVadModel(const std::string &path);

    static bool isSpeechModel(const std::string &path) { return checkSpeechModel(path).verdict == Verdict::accepted; }
    static bool isVadModel(const std::string &path) { return checkVadModel(path).verdict == Verdict::accepted; }
};
