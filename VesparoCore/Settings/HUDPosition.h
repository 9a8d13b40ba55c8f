/*
 * Gives the two pill positions their raw strings and labels, using the common RawValueEntry row
 * because no position carries further data.
 */
#pragma once

#include "Common/RawValueEnum.h"

#include <array>

// Where the Listening pill sits on the active screen.
enum class HUDPositionCase { top, bottom };

class HUDPosition : public RawValueEnum<HUDPosition, HUDPositionCase> {
public:
    using enum HUDPositionCase;

    constexpr HUDPosition(HUDPositionCase c = top) : RawValueEnum(c) {}

    static constexpr const std::array<RawValueEntry<HUDPositionCase>, 2> &entries() { return kEntries; }

private:
    // "(Default)" is only label text; the constructor's default argument sets the actual default,
    // so change the two together.
    static constexpr std::array<RawValueEntry<HUDPositionCase>, 2> kEntries{{
        {HUDPositionCase::top, "top", "Top of Screen (Default)"},
        {HUDPositionCase::bottom, "bottom", "Bottom of Screen"},
    }};
};
