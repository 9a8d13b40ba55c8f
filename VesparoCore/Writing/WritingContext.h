/*
 * Maps the kind of application a take goes to onto two fixed texts and a suggested writing style.
 * The table behind entries() holds the texts, while recommendedStyle() switches on the stored
 * case.
 */
#pragma once

#include "Common/RawValueEnum.h"
#include "Writing/LocalWritingStyle.h"

#include <array>

// The kind of application a take is written for.
enum class WritingContextCase { email, personalMessage, workMessage, notes, aiTool, form, unknown };

class WritingContext : public RawValueEnum<WritingContext, WritingContextCase> {
public:
    using enum WritingContextCase;

    // Not explicit, so a bare case converts to a WritingContext; without an argument the kind is
    // unknown.
    constexpr WritingContext(WritingContextCase c = unknown) : RawValueEnum(c) {}

    static constexpr const std::array<RawValueEntry<WritingContextCase>, 7> &entries() { return kEntries; }

    // The style suggested for applications of this kind.
    constexpr LocalWritingStyle recommendedStyle() const
    {
        // There is no default label, so a compiler that checks switches can point out a newly
        // added case.
        switch (value()) {
        case email:
            return LocalWritingStyle::email;
        case personalMessage:
            return LocalWritingStyle::message;
        case workMessage:
            return LocalWritingStyle::work;
        case notes:
            return LocalWritingStyle::notes;
        case aiTool:
            return LocalWritingStyle::prompt;
        case form:
        case unknown:
            break;
        }
        return LocalWritingStyle::plain;
    }

private:
    // The size 7 also stands in the return type of entries(); a new case needs a row here and both
    // sizes raised.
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
