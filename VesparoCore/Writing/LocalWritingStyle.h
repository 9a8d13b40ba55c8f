#pragma once

#include "Settings/RawValueEnum.h"

#include <array>

// The local writing styles (owned by writing assistance; the settings store only the case).
enum class LocalWritingStyleCase { plain, email, message, notes, work, prompt };

class LocalWritingStyle : public RawValueEnum<LocalWritingStyle, LocalWritingStyleCase> {
public:
    using enum LocalWritingStyleCase;

    constexpr LocalWritingStyle(LocalWritingStyleCase c = plain) : RawValueEnum(c) {}

    static constexpr const std::array<RawValueEntry<LocalWritingStyleCase>, 6> &entries() { return kEntries; }

private:
    static constexpr std::array<RawValueEntry<LocalWritingStyleCase>, 6> kEntries{{
        {LocalWritingStyleCase::plain, "plain", "plain"},
        {LocalWritingStyleCase::email, "email", "email"},
        {LocalWritingStyleCase::message, "message", "message"},
        {LocalWritingStyleCase::notes, "notes", "notes"},
        {LocalWritingStyleCase::work, "work", "work"},
        {LocalWritingStyleCase::prompt, "prompt", "prompt"},
    }};
};
