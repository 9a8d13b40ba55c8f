#pragma once

#include "Settings/RawValueEnum.h"

#include <array>

// The cloud rewrite presets (owned by writing assistance; the settings store only the case).
enum class RewritePresetCase { cleanUp, translate, shorter, custom };

class RewritePreset : public RawValueEnum<RewritePreset, RewritePresetCase> {
public:
    using enum RewritePresetCase;

    constexpr RewritePreset(RewritePresetCase c = cleanUp) : RawValueEnum(c) {}

    static constexpr const std::array<RawValueEntry<RewritePresetCase>, 4> &entries() { return kEntries; }

private:
    static constexpr std::array<RawValueEntry<RewritePresetCase>, 4> kEntries{{
        {RewritePresetCase::cleanUp, "cleanUp", "cleanUp"},
        {RewritePresetCase::translate, "translate", "translate"},
        {RewritePresetCase::shorter, "shorter", "shorter"},
        {RewritePresetCase::custom, "custom", "custom"},
    }};
};
