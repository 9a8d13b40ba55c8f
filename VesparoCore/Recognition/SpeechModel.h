#pragma once

#include "Common/RawValueEnum.h"

#include <array>

// The selectable speech models; the stored string is the model's file name.
// The recognition subsystem owns the rest of this type (labels, sizes, files).
enum class SpeechModelCase { largeV3Turbo, smallMultilingual, baseMultilingual, smallEnglish, baseEnglish };

class SpeechModel : public RawValueEnum<SpeechModel, SpeechModelCase> {
public:
    using enum SpeechModelCase;

    constexpr SpeechModel(SpeechModelCase c = smallMultilingual) : RawValueEnum(c) {}

    static constexpr const std::array<RawValueEntry<SpeechModelCase>, 5> &entries() { return kEntries; }

private:
    static constexpr std::array<RawValueEntry<SpeechModelCase>, 5> kEntries{{
        {SpeechModelCase::largeV3Turbo, "ggml-large-v3-turbo-q5_0.bin", "ggml-large-v3-turbo-q5_0.bin"},
        {SpeechModelCase::smallMultilingual, "ggml-small-q5_1.bin", "ggml-small-q5_1.bin"},
        {SpeechModelCase::baseMultilingual, "ggml-base.bin", "ggml-base.bin"},
        {SpeechModelCase::smallEnglish, "ggml-small.en-q5_1.bin", "ggml-small.en-q5_1.bin"},
        {SpeechModelCase::baseEnglish, "ggml-base.en.bin", "ggml-base.en.bin"},
    }};
};
