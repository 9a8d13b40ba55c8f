#pragma once

#include "Settings/RawValueEnum.h"

#include <array>

// The kind of application a take is written for.
enum class WritingContextCase { email, personalMessage, workMessage, notes, aiTool, form, unknown };

class WritingContext : public RawValueEnum<WritingContext, WritingContextCase> {
public:
    using enum WritingContextCase;

    constexpr WritingContext(WritingContextCase c = unknown) : RawValueEnum(c) {}

    static constexpr const std::array<RawValueEntry<WritingContextCase>, 7> &entries() { return kEntries; }

private:
    static constexpr std::array<RawValueEntry<WritingContextCase>, 7> kEntries{{
        {WritingContextCase::email, "email", "Email"},
        {WritingContextCase::personalMessage, "personalMessage", "Personal message"},
        {WritingContextCase::workMessage, "workMessage", "Work message"},
        {WritingContextCase::notes, "notes", "Notes"},
        {WritingContextCase::aiTool, "aiTool", "AI prompt"},
        {WritingContextCase::form, "form", "Form or search"},
        {WritingContextCase::unknown, "unknown", "Other"},
    }};
};
