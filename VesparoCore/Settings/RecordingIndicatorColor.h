/*
 * Wraps six indicator colours in a value type backed by a constant table that holds a raw name, a
 * label and a colour code for each. The default is classicRed. hexCode() reads the current case's
 * row through entry(), and a null code there becomes an empty optional.
 */
#pragma once

#include "Common/RawValueEnum.h"

#include <optional>

#include <array>

// The colour of the recording indicator. `matchAccent` has no code of its own.
enum class RecordingIndicatorColorCase { classicRed, matchAccent, neonGreen, cyan, purple, custom };

class RecordingIndicatorColor : public RawValueEnum<RecordingIndicatorColor, RecordingIndicatorColorCase> {
public:
    using enum RecordingIndicatorColorCase;

    struct Entry {
        RecordingIndicatorColorCase value;
        const char *rawValue;
        const char *displayName;
        const char *hexCode;
    };

    constexpr RecordingIndicatorColor(RecordingIndicatorColorCase c = classicRed) : RawValueEnum(c) {}

    std::optional<QString> hexCode() const
    {
        // Only the matchAccent row has a null code; custom returns "#FF3B30", the same as
        // classicRed.
        if (!entry().hexCode)
            return std::nullopt;
        return QString(QLatin1String(entry().hexCode));
    }

    static constexpr const std::array<Entry, 6> &entries() { return kEntries; }

private:
    // Too few rows would still compile and leave a zero-filled Entry at the end.
    static constexpr std::array<Entry, 6> kEntries{{
        {RecordingIndicatorColorCase::classicRed, "classicRed", "Classic Red Pulse", "#FF3B30"},
        {RecordingIndicatorColorCase::matchAccent, "matchAccent", "Match Accent Color", nullptr},
        {RecordingIndicatorColorCase::neonGreen, "neonGreen", "Neon Green", "#30D158"},
        {RecordingIndicatorColorCase::cyan, "cyan", "Vibrant Cyan", "#00C7BE"},
        {RecordingIndicatorColorCase::purple, "purple", "Royal Purple", "#BF5AF2"},
        {RecordingIndicatorColorCase::custom, "custom", "Custom Color...", "#FF3B30"},
    }};
};
