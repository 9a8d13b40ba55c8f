/*
 * Reduces transcript history to totals, streaks and weekly figures. compute() passes once over the
 * entries, counting words and grouping them by local day, and then derives the calendar figures
 * from that map. The map is keyed by Julian day, so its days are unique and ascending, which
 * streakStats() and the busiest-day choice rely on. Words are counted by user-perceived
 * characters, not by single code points.
 */
#include "DictationInsights.h"

#include <QChar>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

// The White_Space property. Line breaks (U+000A to U+000D, U+0085, U+2028,
// U+2029) all have it.
bool isWhiteSpace(char32_t c)
{
    if (c <= 0x20)
        return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    switch (c) {
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

// Characters after which a grapheme always ends, so a following mark starts
// a character of its own.
bool endsCharacter(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Marks and joiners that stay in the user-perceived character before them.
bool extendsCharacter(char32_t c)
{
    // No combining mark lies below U+0300, so plain Latin text skips the category lookup.
    if (c < 0x300)
        return false;
    // Joiners and emoji skin-tone modifiers are not in a Mark category, so they are tested by
    // value.
    if (c == 0x200C || c == 0x200D || (c >= 0x1F3FB && c <= 0x1F3FF))
        return true;
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return false;
    }
}

qint64 rounded(double value)
{
    // std::llround rounds halves away from zero.
    return std::llround(value);
}

struct Day {
    qint64 words = 0;
    qint64 sessions = 0;
};

} // namespace

qint64 DictationInsights::wordCount(QStringView text)
{
    // A user-perceived character counts as white space when its first code
    // point does; a mark after a space is part of that space.
    qint64 count = 0;
    bool inWord = false;
    // Tells whether the latest white space can absorb a following mark. A space plus U+0301 gives
    // 0 words, but a line feed plus U+0301 gives 1, because the mark then stands alone. It stays
    // set through a run of marks.
    bool spaceCanExtend = false;
    for (qsizetype i = 0; i < text.size();) {
        char32_t c = text.at(i).unicode();
        qsizetype size = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            size = 2;
        }
        i += size;

        bool space;
        if (isWhiteSpace(c)) {
            space = true;
            spaceCanExtend = !endsCharacter(c);
        } else if (!inWord && spaceCanExtend && extendsCharacter(c)) {
            space = true;
        } else {
            space = false;
            spaceCanExtend = false;
        }
        // A word is counted at its first character, so repeated spaces add nothing: "a  b" gives
        // 2.
        if (!space && !inWord)
            ++count;
        inWord = !space;
    }
    return count;
}

std::optional<qint64> DictationInsights::weekOverWeekDeltaPercent() const
{
    // Growth from zero has no percentage: any words this week count as 100, and two empty weeks
    // give no value.
    if (lastWeekWords <= 0) {
        if (thisWeekWords > 0)
            return 100;
        return std::nullopt;
    }
    // Converted to double so that the division keeps its fraction: 150 words after 200 gives -50 /
    // 200 * 100 = -25.
    return rounded(double(thisWeekWords - lastWeekWords) / double(lastWeekWords) * 100.0);
}

DictationInsights DictationInsights::compute(const QList<TranscriptHistoryEntry> &entries,
                                             const UserCalendar &calendar, const QDateTime &now,
                                             double assumedWordsPerMinute)
{
    if (entries.isEmpty())
        return empty();

    // One pass; each entry's local date is read once (consecutive entries
    // usually share the zone's offset and often the day).
    UserCalendar::DateReader dates = calendar.dateReader();
    std::map<qint64, Day> days;
    auto lastDay = days.end();
    qint64 totalWords = 0;
    for (const TranscriptHistoryEntry &entry : entries) {
        const qint64 words = wordCount(entry.text);
        totalWords += words;
        const QDate date = dates.localDate(entry.createdAt);
        // An entry without a valid date still counts in totalWords and sessionCount, but not in
        // any day, week or streak.
        if (!date.isValid())
            continue;
        const qint64 julianDay = date.toJulianDay();
        // Remembers the last day to save a lookup for neighbouring entries. Inserting into a
        // std::map leaves its iterators valid, so lastDay can be kept across insertions.
        if (lastDay == days.end() || lastDay->first != julianDay)
            lastDay = days.try_emplace(julianDay).first;
        lastDay->second.words += words;
        lastDay->second.sessions += 1;
    }

    DictationInsights insights;
    insights.sessionCount = entries.size();
    insights.totalWords = totalWords;
    // The early return for an empty list keeps the divisor above zero. 7 words in 2 sessions give
    // 3.5, rounded to 4.
    insights.averageWordsPerSession = rounded(double(totalWords) / double(insights.sessionCount));
    insights.activeDays = qint64(days.size());

    QList<QDate> sortedDays;
    sortedDays.reserve(qsizetype(days.size()));
    for (const auto &[julianDay, day] : days)
        sortedDays.append(QDate::fromJulianDay(julianDay));

    const QDate today = calendar.localDate(now);
    std::tie(insights.currentStreakDays, insights.longestStreakDays) = streakStats(sortedDays, today);

    // A rate of zero or less leaves the estimate at its initial value; 300 words at 150 per minute
    // give 2.
    if (assumedWordsPerMinute > 0)
        insights.estimatedSpeakingMinutes = std::max<qint64>(0, rounded(double(totalWords) / assumedWordsPerMinute));

    const QDate thisWeekStart = calendar.startOfWeek(today);
    const QDate lastWeekStart = thisWeekStart.addDays(-7);
    const QDate nextWeekStart = thisWeekStart.addDays(7);
    // Eleven weeks back plus the current one make a window of twelve.
    const QDate firstWindowStart = thisWeekStart.addDays(-7 * 11);

    for (const auto &[julianDay, day] : days) {
        const QDate date = QDate::fromJulianDay(julianDay);
        if (date >= thisWeekStart && date < nextWeekStart) {
            insights.thisWeekWords += day.words;
            insights.thisWeekSessions += day.sessions;
        } else if (date >= lastWeekStart && date < thisWeekStart) {
            insights.lastWeekWords += day.words;
        }
        // The bounds keep the index between 0 and 11. A date three days into last week is 73 days
        // after the window start, and 73 / 7 gives slot 10; this week is slot 11.
        if (date >= firstWindowStart && date < nextWeekStart)
            insights.weeklyWordTotals[std::size_t(firstWindowStart.daysTo(date) / 7)] += day.words;

        const QDateTime dayStart = calendar.startOfDay(date);
        insights.wordsByDayStart.insert(dayStart, day.words);
        // Days come in ascending order: a tie keeps the earliest day.
        if (!insights.busiestDayStart || day.words > insights.busiestDayWords) {
            insights.busiestDayWords = day.words;
            insights.busiestDayStart = dayStart;
        }
    }
    return insights;
}

// Expects days in ascending order without repeats; a repeated day would break a run.
std::pair<qint64, qint64> DictationInsights::streakStats(const QList<QDate> &days, const QDate &today)
{
    if (days.isEmpty())
        return {0, 0};

    qint64 longest = 1;
    qint64 run = 1;
    for (qsizetype i = 1; i < days.size(); ++i) {
        // A gap restarts the run at 1: days 1, 2, 3 and 5 give a longest streak of 3.
        run = days.at(i - 1).addDays(1) == days.at(i) ? run + 1 : 1;
        longest = std::max(longest, run);
    }

    qint64 current = 0;
    const QDate last = days.last();
    // Yesterday also keeps the streak alive, so it does not drop to 0 before today's first
    // session. With any other last day, including a future one, the current streak is 0.
    if (last == today || last == today.addDays(-1)) {
        current = 1;
        for (qsizetype i = days.size() - 1; i > 0 && days.at(i - 1) == days.at(i).addDays(-1); --i)
            ++current;
    }
    return {current, std::max(longest, current)};
}
