/*
 * Wraps six idle-motion cases in a value type, with a constant table that pairs each case with a
 * raw name and a label. The default is playful, and entries() hands out the table by reference.
 */
#pragma once

#include "Common/RawValueEnum.h"

#include <array>

// The mascot's idle-motion style.
enum class TuvoAnimationStyleCase { playful, calm, bounce, sway, hype, still };

class TuvoAnimationStyle : public RawValueEnum<TuvoAnimationStyle, TuvoAnimationStyleCase> {
public:
    using enum TuvoAnimationStyleCase;

    constexpr TuvoAnimationStyle(TuvoAnimationStyleCase c = playful) : RawValueEnum(c) {}

    static constexpr const std::array<RawValueEntry<TuvoAnimationStyleCase>, 6> &entries() { return kEntries; }

private:
    // A new style needs an enum case, a row here and a larger size in both array types.
    static constexpr std::array<RawValueEntry<TuvoAnimationStyleCase>, 6> kEntries{{
        {TuvoAnimationStyleCase::playful, "playful", "Playful"},
        {TuvoAnimationStyleCase::calm, "calm", "Calm"},
        {TuvoAnimationStyleCase::bounce, "bounce", "Bounce"},
        {TuvoAnimationStyleCase::sway, "sway", "Sway"},
        {TuvoAnimationStyleCase::hype, "hype", "Hype"},
        {TuvoAnimationStyleCase::still, "still", "Still"},
    }};
};
