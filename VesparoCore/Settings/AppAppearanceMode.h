/*
 * Makes the appearance choice a value type whose table pairs each case with two texts, a short one
 * and a readable one.
 */
#pragma once

#include "Common/RawValueEnum.h"

#include <array>

// The light or dark appearance of the application.
enum class AppAppearanceModeCase { system, dark, light };

class AppAppearanceMode : public RawValueEnum<AppAppearanceMode, AppAppearanceModeCase> {
public:
    using enum AppAppearanceModeCase;

    // Not explicit, so a bare case converts to the class; without an argument the mode is system.
    constexpr AppAppearanceMode(AppAppearanceModeCase c = system) : RawValueEnum(c) {}

    static constexpr const std::array<RawValueEntry<AppAppearanceModeCase>, 3> &entries() { return kEntries; }

private:
    static constexpr std::array<RawValueEntry<AppAppearanceModeCase>, 3> kEntries{{
        {AppAppearanceModeCase::system, "system", "System (Default)"},
        {AppAppearanceModeCase::dark, "dark", "Dark Theme"},
        {AppAppearanceModeCase::light, "light", "Light Theme"},
    }};
};
