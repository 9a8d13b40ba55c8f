/*
 * Tests the functions that turn insight figures into what the page shows: durations, the weekly
 * change, grouped numbers, the busiest day and bar heights. They keep no state between calls, and
 * the locale is passed in where one matters, so each case stands by itself. The bars take two
 * steps: weeklyScale() finds the scale for all weeks, then barHeight() measures each week against
 * it.
 */
#include "InsightsTestSupport.h"

#include "Insights/InsightsFormat.h"

#include <gtest/gtest.h>

#include <array>

TEST(InsightsFormat, SpeakingTimeReadsInMinutesHoursOrBoth)
{
    const struct {
        qint64 minutes;
        const char *value;
        const char *unit;
    } cases[] = {
        {0, "0", "min"}, {59, "59", "min"}, {60, "1", "hr"},  {61, "1h 1m", ""},
        {120, "2", "hrs"}, {150, "2h 30m", ""}, {600, "10", "hrs"},
    };
    for (const auto &c : cases) {
        const InsightsFormat::DurationParts parts = InsightsFormat::durationParts(c.minutes);
        EXPECT_EQ(str(parts.value), c.value) << c.minutes;
        EXPECT_EQ(str(parts.unit), c.unit) << c.minutes;
    }
}

TEST(InsightsFormat, ChangeBadgeShowsDirectionByArrowAndColourAndMagnitudeAsDigits)
{
    const struct {
        std::optional<qint64> delta;
        const char *text; // null: no badge
        bool rising;
    } cases[] = {
        {std::nullopt, nullptr, true},
        {100, "↑ 100% vs last week", true},
        {0, "↑ 0% vs last week", true},
        {-25, "↓ 25% vs last week", false},
        {1234, "↑ 1234% vs last week", true},
        {std::numeric_limits<qint64>::min(), "↓ 0% vs last week", false},
    };
    for (const auto &c : cases) {
        const auto badge = InsightsFormat::changeBadge(c.delta);
        if (!c.text) {
            EXPECT_FALSE(badge.has_value());
            continue;
        }
        ASSERT_TRUE(badge.has_value());
        EXPECT_EQ(str(badge->text), c.text);
        EXPECT_EQ(badge->rising, c.rising) << c.text;
    }
}

TEST(InsightsFormat, NumbersAreGroupedEvenWhereTheLocaleWasToldToOmitGrouping)
{
    EXPECT_EQ(str(InsightsFormat::formattedNumber(12345, QLocale(QLocale::English, QLocale::UnitedStates))), "12,345");
    EXPECT_EQ(str(InsightsFormat::formattedNumber(999, QLocale(QLocale::English, QLocale::UnitedStates))), "999");
    QLocale plain(QLocale::German, QLocale::Germany);
    // The option would give "1234567" if the locale were used as it is. The grouping has to appear
    // all the same, with the separator of that locale.
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    EXPECT_EQ(str(InsightsFormat::formattedNumber(1234567, plain)), "1.234.567");
}

TEST(InsightsFormat, BusiestDayNamesTheWeekdayAndAbbreviatedMonthWithoutTheYear)
{
    const QDate day(2025, 3, 5); // a Wednesday
    EXPECT_EQ(str(InsightsFormat::busiestDay(day, QLocale(QLocale::English, QLocale::UnitedStates))),
              "Wednesday, Mar 5");
    EXPECT_EQ(str(InsightsFormat::busiestDay(day, QLocale(QLocale::English, QLocale::UnitedKingdom))),
              "Wednesday, 5 Mar");
    // Only the start is compared, which leaves open how the locale data shortens the month. The
    // missing year is checked separately.
    const QString german = InsightsFormat::busiestDay(day, QLocale(QLocale::German, QLocale::Germany));
    EXPECT_TRUE(german.startsWith(QStringLiteral("Mittwoch, 5. "))) << str(german);
    EXPECT_FALSE(german.contains(QStringLiteral("2025"))) << str(german);
}

TEST(InsightsFormat, BarsAreScaledToTheLargestWeekWithAFloor)
{
    const std::array<qint64, 4> weeks{0, 50, 200, 100};
    // The scale is the largest week, 200, and that week gets the full 96 points. 100 words give
    // 48; 4 words would give 1.92 and are raised to the floor of 8.
    const double scale = InsightsFormat::weeklyScale(weeks);
    EXPECT_EQ(InsightsFormat::barHeight(200, scale), 96);
    EXPECT_EQ(InsightsFormat::barHeight(100, scale), 48);
    EXPECT_EQ(InsightsFormat::barHeight(0, scale), 8);
    EXPECT_EQ(InsightsFormat::barHeight(4, scale), 8) << "tiny weeks stay visible";

    // Scales below 2 count as 1: a single word fills the bar, no division by zero.
    const std::array<qint64, 3> quiet{0, 1, 0};
    EXPECT_EQ(InsightsFormat::barHeight(1, InsightsFormat::weeklyScale(quiet)), 96);
    const std::array<qint64, 2> none{0, 0};
    EXPECT_EQ(InsightsFormat::barHeight(0, InsightsFormat::weeklyScale(none)), 8);
    // Without weeks there is no largest value, and the scale is still 1, so it can be divided by.
    EXPECT_EQ(InsightsFormat::weeklyScale({}), 1);
}
