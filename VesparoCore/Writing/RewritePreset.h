#pragma once

#include "Common/RawValueEnum.h"

#include <QString>

#include <array>

// The cloud rewrite presets. The settings store the case by its raw value.
enum class RewritePresetCase { cleanUp, translate, shorter, custom };

class RewritePreset : public RawValueEnum<RewritePreset, RewritePresetCase> {
public:
    using enum RewritePresetCase;

    constexpr RewritePreset(RewritePresetCase c = cleanUp) : RawValueEnum(c) {}

    // The system instruction sent to the model. Only `custom` reads the
    // user's text; a blank one gives the clean-up instruction.
    QString instruction(const QString &customText) const;

    static constexpr const std::array<RawValueEntry<RewritePresetCase>, 4> &entries() { return kEntries; }

private:
    static constexpr std::array<RawValueEntry<RewritePresetCase>, 4> kEntries{{
        {RewritePresetCase::cleanUp, "cleanUp", "Clean up"},
        {RewritePresetCase::translate, "translate", "Translate"},
        {RewritePresetCase::shorter, "shorter", "Make it shorter"},
        {RewritePresetCase::custom, "custom", "Custom"},
    }};
};
