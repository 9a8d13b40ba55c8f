#pragma once

#include "TranscriptHistoryEntry.h"
#include "UserCalendar.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <utility>

// Usage figures computed from the history of takes: each entry is one
// session. Days and weeks are those of the calendar passed in. Nothing is
// stored; a plain value, computed afresh on any thread.
struct DictationInsights {
    qint64 sessionCount = 0;
    qint64 totalWords = 0;
    qint64 averageWordsPerSession = 0;
    qint64 activeDays = 0;
    qint64 currentStreakDays = 0;
    qint64 longestStreakDays = 0;
    // Keyed by the start of each active day.
    QMap<QDateTime, qint64> wordsByDayStart;
    qint64 estimatedSpeakingMinutes = 0;
    qint64 thisWeekWords = 0;
    qint64 thisWeekSessions = 0;
    qint64 lastWeekWords = 0;
    // The last twelve weeks, oldest first; the last element is this week.
    std::array<qint64, 12> weeklyWordTotals{};
    qint64 busiestDayWords = 0;
    std::optional<QDateTime> busiestDayStart;

    friend bool operator==(const DictationInsights &, const DictationInsights &) = default;

    QList<QDateTime> activeDayStarts() const { return wordsByDayStart.keys(); }
    // Per cent change from last week to this week, rounded; 100 when last
    // week had no words and this week has some; none when neither has.
    std::optional<qint64> weekOverWeekDeltaPercent() const;

    static DictationInsights empty() { return {}; }

    // Never fails. A busiest-day tie goes to the earliest day.
    static DictationInsights compute(const QList<TranscriptHistoryEntry> &entries, const UserCalendar &calendar,
                                     const QDateTime &now, double assumedWordsPerMinute);

    // Runs of characters that are not white space (line breaks such as
    // U+0085, U+2028 and U+2029 included); punctuation belongs to the word
    // it touches, and a lone mark counts as a word.
    static qint64 wordCount(QStringView text);

private:
    // (current, longest) over sorted distinct local dates.
    static std::pair<qint64, qint64> streakStats(const QList<QDate> &days, const QDate &today);
};
