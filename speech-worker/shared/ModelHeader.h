#pragma once

#include <string>

// whisper.cpp aborts the whole process when handed a model file of the other
// kind, so each file's header is checked before the library sees it.
class ModelHeader {
public:
    // "ggml" magic followed by a whisper vocabulary size.
    static bool isSpeechModel(const std::string &path);
    // "ggml" magic followed by the Silero VAD model type.
    static bool isVadModel(const std::string &path);
};
