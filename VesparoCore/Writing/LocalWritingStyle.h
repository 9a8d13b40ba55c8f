#pragma once

#include "Common/RawValueEnum.h"

#include <array>

// The writing styles a finished take can be given, in the order of every
// style picker. The raw value is what is stored.
enum class LocalWritingStyleCase { plain, email, message, notes, work, prompt };

class LocalWritingStyle : public RawValueEnum<LocalWritingStyle, LocalWritingStyleCase> {
public:
    using enum LocalWritingStyleCase;

    constexpr LocalWritingStyle(LocalWritingStyleCase c = plain) : RawValueEnum(c) {}

    static constexpr const std::array<RawValueEntry<LocalWritingStyleCase>, 6> &entries() { return kEntries; }

private:
    static constexpr std::array<RawValueEntry<LocalWritingStyleCase>, 6> kEntries{{
        {LocalWritingStyleCase::plain, "plain", "Plain"},
        {LocalWritingStyleCase::email, "email", "Email"},
        {LocalWritingStyleCase::message, "message", "Message"},
        {LocalWritingStyleCase::notes, "notes", "Notes"},
        {LocalWritingStyleCase::work, "work", "Work"},
        {LocalWritingStyleCase::prompt, "prompt", "Prompt"},
    }};
};
