/*
 * Checks what DictationInsights makes of a list of history entries: word counts, streaks, twelve
 * weekly windows, the busiest day, speaking time and the change from week to week. compute() is
 * handed the entries, a calendar, a "now" and a speaking rate, so the expected numbers do not hang
 * on the day the tests run. entriesAt() and berlin() read the same text form as Berlin wall time,
 * which lets an expected day start be compared directly with a computed one. The word count and
 * the weekly percentage are tested on their own, without compute().
 */
#include "StoreTestSupport.h"

#include "Stores/DictationInsights.h"

#include <cmath>
#include <limits>

namespace {

// Entries at local times in Berlin ("2025-03-05 14:00").
QList<TranscriptHistoryEntry> entriesAt(const QList<std::pair<const char *, QString>> &items)
{
    // Ids count up from 1 in the order listed, so entries of one list never share an id.
    QList<TranscriptHistoryEntry> entries;
    int n = 0;
    for (const auto &[when, text] : items) {
        const QDateTime local = QDateTime::fromString(QString::fromLatin1(when), "yyyy-MM-dd HH:mm");
        EXPECT_TRUE(local.isValid()) << when;
        entries.append({fixedId(++n), QDateTime(local.date(), local.time(), kBerlin), text, std::nullopt});
    }
    return entries;
}

// Reads a Berlin wall time for "now" and for expected day starts. The zone settles the offset:
// midnight on 5 March is 23:00 UTC of the day before.
QDateTime berlin(const char *when)
{
    const QDateTime local = QDateTime::fromString(QString::fromLatin1(when), "yyyy-MM-dd HH:mm");
    return QDateTime(local.date(), local.time(), kBerlin);
}

// Builds "w0 w1 w2" for 3 and an empty text for 0, so the count asked for is the word count
// expected later.
QString words(int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QStringLiteral("w%1").arg(i);
    return list.join(' ');
}

// Both calendars use the same zone, so a differing result comes from the first weekday alone.
const UserCalendar kMonday(kBerlin, Qt::Monday);
const UserCalendar kSunday(kBerlin, Qt::Sunday);

} // namespace

// A word is a run of characters between whitespace, whatever the characters are, so a lone dash or
// ellipsis counts as one. Runs of whitespace, "\r\n" among them, separate once and add no empty
// words.
TEST(DictationInsights, WordCount)
{
    const struct {
        QString text;
        qint64 count;
    } cases[] = {
        {"", 0},
        {" \t\n ", 0},
        {"Hello, world!", 2},
        {QStringLiteral("…"), 1},
        {" - ", 1},
        {"one\ttwo\nthree\r\nfour\vfive\fsix", 6},
        {QStringLiteral("one\u0085two\u2028three\u2029four"), 4},
        {QStringLiteral("non\u00a0breaking\u2003em\u3000ideographic"), 4},
        {QStringLiteral("café naïve"), 2},
        // A mark after a space belongs to that space; after a line break it
        // is a character of its own.
        {QStringLiteral("a \u0301b"), 2},
        {QStringLiteral("a\n\u0301 b"), 3},
        {QStringLiteral("👍🏽 ok"), 2},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DictationInsights::wordCount(c.text), c.count) << c.text.toStdString();
}

TEST(DictationInsights, EmptyAndOneEntry)
{
    const DictationInsights none = DictationInsights::compute({}, kMonday, berlin("2025-03-05 12:00"), 130);
    EXPECT_EQ(none, DictationInsights::empty());
    EXPECT_EQ(none.weeklyWordTotals, (std::array<qint64, 12>{}));
    EXPECT_FALSE(none.busiestDayStart);
    EXPECT_FALSE(none.weekOverWeekDeltaPercent());

    // With one entry on a Wednesday, this week is the last of the twelve slots and holds its 2
    // words; the eleven before it stay 0.
    const DictationInsights one = DictationInsights::compute(entriesAt({{"2025-03-05 09:30", "Hello, world!"}}),
                                                             kMonday, berlin("2025-03-05 18:00"), 130);
    EXPECT_EQ(one.sessionCount, 1);
    EXPECT_EQ(one.totalWords, 2);
    EXPECT_EQ(one.averageWordsPerSession, 2);
    EXPECT_EQ(one.activeDays, 1);
    EXPECT_EQ(one.currentStreakDays, 1);
    EXPECT_EQ(one.longestStreakDays, 1);
    EXPECT_EQ(one.thisWeekWords, 2);
    EXPECT_EQ(one.thisWeekSessions, 1);
    EXPECT_EQ(one.lastWeekWords, 0);
    EXPECT_EQ(one.weeklyWordTotals, (std::array<qint64, 12>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}));
    EXPECT_EQ(one.busiestDayWords, 2);
    // ASSERT stops the test here, since the next check dereferences the optional.
    ASSERT_TRUE(one.busiestDayStart);
    EXPECT_EQ(*one.busiestDayStart, berlin("2025-03-05 00:00"));
    EXPECT_EQ(one.activeDayStarts(), QList<QDateTime>{berlin("2025-03-05 00:00")});
    // Last week has no words to divide by; growth from nothing is given as 100.
    EXPECT_EQ(one.weekOverWeekDeltaPercent(), 100);
}

TEST(DictationInsights, Streaks)
{
    // Today is 12 March. A run is current only if the last active day is today or yesterday: one
    // ending on the 10th gives 0, and so does one reaching the 13th, although its three days still
    // count as the longest. Two entries on the 11th make one day.
    const QDateTime now = berlin("2025-03-12 10:00");
    const struct {
        const char *name;
        QList<const char *> days;
        qint64 current;
        qint64 longest;
    } cases[] = {
        {"through yesterday", {"2025-03-10 22:00", "2025-03-11 08:00", "2025-03-11 09:00"}, 2, 2},
        {"ending two days ago", {"2025-03-01 10:00", "2025-03-02 10:00", "2025-03-03 10:00", "2025-03-10 10:00"}, 0, 3},
        {"a longer run before today's", {"2025-03-01 10:00", "2025-03-02 10:00", "2025-03-03 10:00", "2025-03-11 10:00",
                                         "2025-03-12 01:00"}, 2, 3},
        {"an entry after today", {"2025-03-11 10:00", "2025-03-12 10:00", "2025-03-13 10:00"}, 0, 3},
        // Days of 23 and 25 hours still chain.
        {"across clock changes", {"2025-03-29 23:30", "2025-03-30 23:30", "2025-03-31 00:30"}, 0, 3},
    };
    for (const auto &c : cases) {
        QList<std::pair<const char *, QString>> items;
        for (const char *day : c.days)
            items.append(std::pair<const char *, QString>(day, "a b"));
        const DictationInsights insights = DictationInsights::compute(entriesAt(items), kMonday, now, 130);
        EXPECT_EQ(insights.currentStreakDays, c.current) << c.name;
        EXPECT_EQ(insights.longestStreakDays, c.longest) << c.name;
    }
    // 26 October has 25 hours. Adding 24 hours to its midnight would land on 23:00 of the same
    // day, so days must be stepped by the calendar for the run to reach the 27th.
    const DictationInsights autumn = DictationInsights::compute(
        entriesAt({{"2025-10-25 23:30", "a"}, {"2025-10-26 23:30", "a"}, {"2025-10-27 00:30", "a"}}), kMonday,
        berlin("2025-10-27 09:00"), 130);
    EXPECT_EQ(autumn.currentStreakDays, 3);
    EXPECT_EQ(autumn.activeDays, 3);
}

TEST(DictationInsights, WeeksFollowTheFirstWeekday)
{
    // 2025-03-09 is a Sunday.
    const auto entries = entriesAt({{"2025-03-01 10:00", words(7)},   // Saturday, the week before
                                    {"2025-03-08 10:00", words(5)},   // Saturday
                                    {"2025-03-09 09:00", words(3)},   // Sunday
                                    {"2025-03-10 09:00", words(4)}}); // Monday, after today
    const QDateTime now = berlin("2025-03-09 20:00");

    // Weeks start on Monday, so this one runs from 3 to 9 March. The 4 words of the 10th lie after
    // it and are in neither week.
    const DictationInsights monday = DictationInsights::compute(entries, kMonday, now, 130);
    EXPECT_EQ(monday.thisWeekWords, 5 + 3);
    EXPECT_EQ(monday.thisWeekSessions, 2);
    EXPECT_EQ(monday.lastWeekWords, 7);
    EXPECT_EQ(monday.weeklyWordTotals[11], 8);
    EXPECT_EQ(monday.weeklyWordTotals[10], 7);

    // Weeks start on Sunday, so this one runs from 9 to 15 March and takes in the 10th. The 8th
    // moves to slot 10 and the 1st to slot 9.
    const DictationInsights sunday = DictationInsights::compute(entries, kSunday, now, 130);
    EXPECT_EQ(sunday.thisWeekWords, 3 + 4) << "a later day of this week counts";
    EXPECT_EQ(sunday.thisWeekSessions, 2);
    EXPECT_EQ(sunday.lastWeekWords, 5) << "the Saturday before is two weeks back";
    EXPECT_EQ(sunday.weeklyWordTotals[11], 7);
    EXPECT_EQ(sunday.weeklyWordTotals[10], 5);
    EXPECT_EQ(sunday.weeklyWordTotals[9], 7);
    EXPECT_EQ(sunday.totalWords, 19);
    EXPECT_EQ(sunday.currentStreakDays, 0) << "the last active day is tomorrow";

    // Twelve windows: eleven weeks back is the first, twelve is outside.
    const DictationInsights windows = DictationInsights::compute(
        entriesAt({{"2024-12-16 10:00", words(2)}, {"2024-12-22 23:00", words(3)}, {"2024-12-15 10:00", words(9)}}),
        kMonday, now, 130);
    // Eleven weeks before Monday 3 March is Monday 16 December, so 2 + 3 words fall in slot 0. The
    // 9 words of the 15th are in no window but still count in the total: 5 + 9 = 14.
    EXPECT_EQ(windows.weeklyWordTotals, (std::array<qint64, 12>{5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(windows.totalWords, 14);
}

TEST(DictationInsights, RoundingAndTheBusiestDay)
{
    // Listed newest first, as the store gives them.
    const auto entries = entriesAt({{"2025-03-06 10:00", ""},
                                    {"2025-03-05 10:00", words(5)},
                                    {"2025-03-04 11:00", words(35)},
                                    {"2025-03-04 10:00", words(60)},
                                    {"2025-03-03 10:00", words(95)}});
    // 195 words over 5 entries average 39, and 195 / 130 is 1.5 minutes. 4 March has 60 + 35 = 95
    // words, as many as 3 March; as the newer day is listed first, keeping the first maximum met
    // would pick the wrong one.
    const DictationInsights insights = DictationInsights::compute(entries, kMonday, berlin("2025-03-06 12:00"), 130);
    EXPECT_EQ(insights.totalWords, 195);
    EXPECT_EQ(insights.averageWordsPerSession, 39);
    EXPECT_EQ(insights.estimatedSpeakingMinutes, 2) << "1.5 rounds up";
    EXPECT_EQ(insights.busiestDayWords, 95);
    EXPECT_EQ(*insights.busiestDayStart, berlin("2025-03-03 00:00")) << "a tie goes to the earliest day";
    EXPECT_EQ(insights.activeDays, 4) << "a day without words is still active";
    // The default of -1 tells a day missing from the map from a day present with 0 words.
    EXPECT_EQ(insights.wordsByDayStart.value(berlin("2025-03-06 00:00"), -1), 0);
    EXPECT_EQ(insights.wordsByDayStart.value(berlin("2025-03-04 00:00"), -1), 95);
    EXPECT_EQ(insights.currentStreakDays, 4);
    EXPECT_EQ(insights.thisWeekSessions, 5);

    // Gives the minutes for a single entry of the given length, so only the length and the rate
    // vary.
    const auto minutes = [&](qint64 count, double perMinute) {
        return DictationInsights::compute(entriesAt({{"2025-03-05 10:00", words(int(count))}}), kMonday,
                                          berlin("2025-03-05 12:00"), perMinute)
            .estimatedSpeakingMinutes;
    };
    EXPECT_EQ(minutes(64, 130), 0) << "0.49 rounds down";
    EXPECT_EQ(minutes(65, 130), 1) << "0.5 rounds up";
    // A rate that is zero, negative or not a number gives 0 minutes. NaN compares false with
    // everything, so a test for "rate <= 0" alone would let it through.
    EXPECT_EQ(minutes(64, 0), 0);
    EXPECT_EQ(minutes(64, -130), 0);
    EXPECT_EQ(minutes(64, std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(DictationInsights::compute(entriesAt({{"2025-03-05 10:00", "a"}, {"2025-03-05 11:00", "a b"}}), kMonday,
                                         berlin("2025-03-05 12:00"), 130)
                  .averageWordsPerSession,
              2)
        << "1.5 rounds away from zero";
}

TEST(DictationInsights, WeekOverWeek)
{
    // The percentage needs only the two weekly totals, so they are set directly. It rounds to the
    // nearest whole number with halves away from zero: from 8 to 1 is -87.5, given as -88, and
    // from 300 to 100 is -66.7, given as -67.
    const struct {
        qint64 last;
        qint64 current;
        std::optional<qint64> delta;
    } cases[] = {{0, 0, std::nullopt}, {0, 5, 100}, {3, 4, 33}, {8, 1, -88}, {200, 250, 25}, {300, 100, -67}, {2, 1, -50}};
    for (const auto &c : cases) {
        DictationInsights insights;
        insights.lastWeekWords = c.last;
        insights.thisWeekWords = c.current;
        EXPECT_EQ(insights.weekOverWeekDeltaPercent(), c.delta) << c.last << " to " << c.current;
    }
}
