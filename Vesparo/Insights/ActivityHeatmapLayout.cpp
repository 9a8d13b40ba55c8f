/*
 * Turns word counts keyed by date and time into a Sunday-first grid of weeks ending at today. The
 * constructor does the one pass over the data, adding counts up per local date and fixing the tint
 * scale, today and the grid's first Sunday. The other methods only read that state, and day() is
 * the one mapping from slot to date that tints and tooltips share. The static size and tint
 * functions need no instance.
 */
#include "ActivityHeatmapLayout.h"

#include "Platform/LocaleDates.h"

#include <algorithm>

ActivityHeatmapLayout::ActivityHeatmapLayout(const QMap<QDateTime, qint64> &wordsByDay, const UserCalendar &calendar,
                                             int weeks, const QDateTime &now, const QLocale &locale)
    : m_calendar(calendar)
    , m_locale(locale)
    , m_weeks(std::max(weeks, 1))
{
    // Starting at 0 leaves the scale at 1 for an empty map, so it can be used as a divisor.
    qint64 largest = 0;
    for (auto it = wordsByDay.cbegin(); it != wordsByDay.cend(); ++it) {
        const QDate day = calendar.localDate(it.key());
        if (day.isValid())
            m_words[day] += it.value();
        largest = std::max(largest, it.value());
    }
    m_scale = largest >= 2 ? largest : 1;

    m_today = calendar.localDate(now);
    // Sunday is 0 here, whatever day the calendar's week starts on.
    const int sinceSunday = m_today.dayOfWeek() % 7;
    // With 53 weeks and today Wednesday 5 March 2025, sinceSunday is 3 and the start lies 52 * 7 +
    // 3 = 367 days back, on Sunday 3 March 2024.
    const QDate start = m_today.addDays(-(qint64(m_weeks - 1) * 7 + sinceSunday));
    m_gridStart = start.isValid() ? start : m_today;
}

std::optional<QDate> ActivityHeatmapLayout::day(int week, int weekday) const
{
    const QDate d = m_gridStart.addDays(qint64(week) * 7 + weekday);
    if (!d.isValid() || !m_calendar.startOfDay(d).isValid())
        return std::nullopt;
    return d;
}

int ActivityHeatmapLayout::activeDaysInGrid() const
{
    int count = 0;
    for (auto it = m_words.cbegin(); it != m_words.cend(); ++it) {
        // Both ends count, and days before the grid or after today are left out although m_words
        // holds them.
        if (it.value() > 0 && it.key() >= m_gridStart && it.key() <= m_today)
            ++count;
    }
    return count;
}

qreal ActivityHeatmapLayout::cellSize(qreal width, int weeks)
{
    weeks = std::max(weeks, 1);
    const qreal available = std::max(width - weekdayColumnWidth - weekdaySpacing, qreal(0));
    // There is one gap fewer than columns: at width 800 and 53 weeks, (766 - 52 * 3) / 53 is about
    // 11.5.
    const qreal cell = (available - (weeks - 1) * gap) / weeks;
    return std::clamp(cell, minimumCell, maximumCell);
}

ActivityHeatmapLayout::Fill ActivityHeatmapLayout::fillForWords(qint64 words, qint64 scale)
{
    if (words <= 0)
        return {false, 0.08};
    // Each limit belongs to the stronger tint: at scale 1000, 199 words give 0.28 and 200 give
    // 0.48.
    const double ratio = double(words) / double(std::max<qint64>(scale, 1));
    if (ratio < 0.2)
        return {true, 0.28};
    if (ratio < 0.4)
        return {true, 0.48};
    if (ratio < 0.7)
        return {true, 0.70};
    return {true, 0.95};
}

ActivityHeatmapLayout::Fill ActivityHeatmapLayout::legendFill(int step)
{
    if (step <= 0)
        return {false, 0.08};
    // Steps 1 to 4 give 0.40, 0.58, 0.76 and 0.94, a ramp separate from the tints of fillForWords.
    return {true, 0.22 + 0.18 * std::min(step, 4)};
}

ActivityHeatmapLayout::Fill ActivityHeatmapLayout::cellFill(int week, int weekday) const
{
    const std::optional<QDate> d = day(week, weekday);
    // A default Fill has opacity 0, unlike the faint tint of a past day without words.
    if (!d || isFuture(*d))
        return {};
    return fillForWords(words(*d), m_scale);
}

QString ActivityHeatmapLayout::tooltip(int week, int weekday) const
{
    const std::optional<QDate> d = day(week, weekday);
    if (!d || isFuture(*d))
        return {};
    const QString date = LocaleDates::mediumDate(*d, m_locale);
    const qint64 count = words(*d);
    if (count < 1)
        return date;
    return date + QStringLiteral(" · ") + QString::number(count) + QStringLiteral(" words");
}

QList<ActivityHeatmapLayout::MonthLabel> ActivityHeatmapLayout::monthLabels() const
{
    QList<MonthLabel> labels;
    // No month is 0, so the first column that has a date gets a label.
    int lastMonth = 0;
    for (int week = 0; week < m_weeks; ++week) {
        const QDate top = m_gridStart.addDays(qint64(week) * 7);
        if (!top.isValid() || !m_calendar.startOfDay(top).isValid())
            continue;
        if (top.month() == lastMonth)
            continue;
        lastMonth = top.month();
        if (week == 1 && !labels.isEmpty() && labels.first().week == 0)
            labels.removeFirst();
        labels.append({week, m_locale.standaloneMonthName(top.month(), QLocale::ShortFormat)});
    }
    return labels;
}
