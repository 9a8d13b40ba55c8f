/*
 * Keeps the accent themes in one constexpr table, where each row joins a case to its raw string,
 * its label and its colour code. The accessor hexCode() reads the row of the current value through
 * entry(), which is inherited from RawValueEnum, and entries() exposes the whole table.
 */
#pragma once

#include "Common/RawValueEnum.h"

#include <array>

// The accent colour theme. `custom` carries the system blue as its own code;
// the colour in use for it is the user's custom accent (AppSettings::effectiveAccentHex).
enum class AppThemeColorCase { systemBlue, electricIndigo, cyberTeal, emeraldGreen, sunsetOrange, rubyCrimson, royalPurple, deepAmber, monochrome, custom };

class AppThemeColor : public RawValueEnum<AppThemeColor, AppThemeColorCase> {
public:
    using enum AppThemeColorCase;

    struct Entry {
        AppThemeColorCase value;
        const char *rawValue;
        const char *displayName;
        const char *hexCode;
    };

    constexpr AppThemeColor(AppThemeColorCase c = systemBlue) : RawValueEnum(c) {}

    // "#" and six upper-case hexadecimal digits.
    QString hexCode() const { return QLatin1String(entry().hexCode); }

    static constexpr const std::array<Entry, 10> &entries() { return kEntries; }

private:
    // A new case needs a row here and a larger size, both here and in entries(); a size raised
    // without a row would leave null pointers at the end. Colour codes are not unique, since
    // systemBlue and custom share #0A84FF, so a code cannot be turned back into a theme.
    static constexpr std::array<Entry, 10> kEntries{{
        {AppThemeColorCase::systemBlue, "systemBlue", "System Blue", "#0A84FF"},
        {AppThemeColorCase::electricIndigo, "electricIndigo", "Electric Indigo", "#5E5CE6"},
        {AppThemeColorCase::cyberTeal, "cyberTeal", "Cyber Teal", "#30B0C7"},
        {AppThemeColorCase::emeraldGreen, "emeraldGreen", "Emerald Green", "#30D158"},
        {AppThemeColorCase::sunsetOrange, "sunsetOrange", "Sunset Orange", "#FF9F0A"},
        {AppThemeColorCase::rubyCrimson, "rubyCrimson", "Ruby Crimson", "#FF375F"},
        {AppThemeColorCase::royalPurple, "royalPurple", "Royal Purple", "#BF5AF2"},
        {AppThemeColorCase::deepAmber, "deepAmber", "Deep Amber", "#FFD60A"},
        {AppThemeColorCase::monochrome, "monochrome", "Slate Graphite", "#8E8E93"},
        {AppThemeColorCase::custom, "custom", "Custom Color...", "#0A84FF"},
    }};
};
