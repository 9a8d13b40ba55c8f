/*
 * Checks how AppSettings, built on an in-memory store, turns theme choices into concrete colours
 * and an appearance mode into an optional colour scheme.
 */
#include "Platform/InMemoryPreferencesStore.h"
#include "Settings/AppSettings.h"

#include <gtest/gtest.h>

TEST(AppSettingsTheme, EffectiveColoursAreTheirHexCodesConverted)
{
    InMemoryPreferencesStore store;
    AppSettings settings(store);
    EXPECT_EQ(settings.effectiveAccentColor(), QColor(10, 132, 255));
    EXPECT_EQ(settings.effectiveRecordingColor(), QColor(255, 59, 48));

    settings.setAccentTheme(AppThemeColor::custom);
    settings.setCustomAccentHex(QStringLiteral(" #123 "));
    settings.setRecordingColorTheme(RecordingIndicatorColor::matchAccent);
    // The hex text is trimmed and each short digit doubled, so #123 reads as 11, 22, 33 in hex,
    // which is 17, 34, 51. The recording colour follows because it is set to match the accent.
    EXPECT_EQ(settings.effectiveAccentColor(), QColor(17, 34, 51));
    EXPECT_EQ(settings.effectiveRecordingColor(), QColor(17, 34, 51));
}

TEST(AppSettingsTheme, OnlyAnExplicitModePrefersAScheme)
{
    InMemoryPreferencesStore store;
    AppSettings settings(store);
    EXPECT_EQ(settings.preferredColorScheme(), std::nullopt);
    settings.setAppearanceMode(AppAppearanceMode::dark);
    EXPECT_EQ(settings.preferredColorScheme(), ColorScheme::dark);
    settings.setAppearanceMode(AppAppearanceMode::light);
    EXPECT_EQ(settings.preferredColorScheme(), ColorScheme::light);
}
