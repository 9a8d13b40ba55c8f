#pragma once

#include "Common/RawValueEnum.h"

#include <array>

// How much spoken filler and repetition the cleanup removes.
enum class TranscriptCleanupLevelCase { literal, balanced, polished };

class TranscriptCleanupLevel : public RawValueEnum<TranscriptCleanupLevel, TranscriptCleanupLevelCase> {
public:
    using enum TranscriptCleanupLevelCase;

    struct Entry {
        TranscriptCleanupLevelCase value;
        const char *rawValue;
        const char *displayName;
        const char *detail;
    };

    constexpr TranscriptCleanupLevel(TranscriptCleanupLevelCase c = balanced) : RawValueEnum(c) {}

    QString detail() const { return QString::fromUtf8(entry().detail); }

    static constexpr const std::array<Entry, 3> &entries() { return kEntries; }

private:
    static constexpr std::array<Entry, 3> kEntries{{
        {TranscriptCleanupLevelCase::literal, "literal", "Literal", "Keep fillers and repeated words — closest to raw speech"},
        {TranscriptCleanupLevelCase::balanced, "balanced", "Balanced", "Remove um/uh and light hesitations — best default for email and chat"},
        {TranscriptCleanupLevelCase::polished, "polished", "Polished", "Stronger conversational cleanup — review before sending"},
    }};
};
