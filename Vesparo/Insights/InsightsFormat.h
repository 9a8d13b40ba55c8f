#pragma once

#include <QDate>
#include <QLocale>
#include <QString>

#include <optional>
#include <span>

// How the usage figures read on the Insights page. Pure; any thread.
namespace InsightsFormat {

// With the locale's digit grouping: 12345 reads "12,345" in English. Counts
// of takes and days are shown as plain digits instead.
QString formattedNumber(qint64 value, const QLocale &locale = QLocale());

// A number of minutes as a value and its unit: "45" "min", "1" "hr",
// "2" "hrs", or "1h 5m" with no unit.
struct DurationParts {
    QString value;
    QString unit;
    friend bool operator==(const DurationParts &, const DurationParts &) = default;
};
DurationParts durationParts(qint64 minutes);

// The change against last week: "↑ 12% vs last week" (rising, also for 0)
// or "↓ 25% vs last week"; none without a change value.
struct ChangeBadge {
    QString text;
    bool rising = true;
    friend bool operator==(const ChangeBadge &, const ChangeBadge &) = default;
};
std::optional<ChangeBadge> changeBadge(std::optional<qint64> deltaPercent);

// The busiest day: the full weekday, the abbreviated month and the day, no
// year ("Wednesday, Mar 5" in en_US, "Wednesday, 5 Mar" in en_GB).
QString busiestDay(QDate day, const QLocale &locale = QLocale());

// The weekly bars: the largest week is `maximumBarHeight` high, no bar is
// below `minimumBarHeight`; the scale is the largest week when that is 2 or
// more, else 1.
inline constexpr double maximumBarHeight = 96;
inline constexpr double minimumBarHeight = 8;
double weeklyScale(std::span<const qint64> weeks);
double barHeight(qint64 words, double scale);

} // namespace InsightsFormat
