/*
 * The tests check how a retention period turns an instant into a cutoff, and how a calendar with a
 * zone and a first weekday maps instants to days and weeks. Expected instants are written with
 * explicit offsets, so clock changes show up as plain differences in hours. The last test compares
 * the calendar's date reader with Qt's own zone conversion over a long run of instants.
 */
#include "StoreTestSupport.h"

#include "Stores/HistoryRetention.h"
#include "Stores/UserCalendar.h"

namespace {

// Counts real elapsed time between two instants, so differing UTC offsets do not distort the
// result.
double hoursBetween(const QDateTime &earlier, const QDateTime &later)
{
    return double(earlier.secsTo(later)) / 3600.0;
}

} // namespace

TEST(HistoryRetention, NamesAndCutoffs)
{
    const UserCalendar utc(QTimeZone::utc(), Qt::Monday);
    const UserCalendar berlin(kBerlin, Qt::Monday);
    ASSERT_TRUE(kBerlin.isValid());

    struct Row {
        HistoryRetention retention;
        const char *name;
        // Rows point at the two calendars declared above, which therefore have to outlive the
        // table.
        const UserCalendar *calendar;
        const char *from;
        const char *expected; // nullptr: no cutoff
    };
    const Row rows[] = {
        {HistoryRetention::forever, "Forever", &utc, "2025-03-05T09:41:00Z", nullptr},
        {HistoryRetention::never, "Never", &utc, "2025-03-05T09:41:00Z", nullptr},
        {HistoryRetention::day, "24 hours", &utc, "2025-03-05T09:41:00.250Z", "2025-03-04T09:41:00.250Z"},
        // 24 real hours, also across a clock change.
        {HistoryRetention::day, "24 hours", &berlin, "2025-03-30T12:00:00+02:00", "2025-03-29T11:00:00+01:00"},
        // Calendar days keep the wall-clock time: 167 and 169 hours.
        {HistoryRetention::week, "1 week", &berlin, "2025-04-02T12:00:00+02:00", "2025-03-26T12:00:00+01:00"},
        {HistoryRetention::week, "1 week", &berlin, "2025-10-29T12:00:00+01:00", "2025-10-22T12:00:00+02:00"},
        // A shorter month clamps.
        {HistoryRetention::month, "1 month", &utc, "2025-03-31T10:00:00Z", "2025-02-28T10:00:00Z"},
        {HistoryRetention::year, "1 year", &utc, "2024-02-29T10:00:00Z", "2023-02-28T10:00:00Z"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.from);
        EXPECT_EQ(row.retention.displayName(), row.name);
        const std::optional<QDateTime> cutoff = row.retention.cutoff(instant(row.from), *row.calendar);
        // Forever and never both come back without a cutoff, so a caller cannot tell them apart by
        // this value alone.
        if (!row.expected) {
            EXPECT_FALSE(cutoff);
            continue;
        }
        ASSERT_TRUE(cutoff);
        // Comparing milliseconds since the epoch ignores which offset the cutoff is expressed in,
        // and the .250 row shows that fractions of a second survive.
        EXPECT_EQ(cutoff->toMSecsSinceEpoch(), instant(row.expected).toMSecsSinceEpoch())
            << cutoff->toString(Qt::ISODateWithMs).toStdString();
    }
    // Seven days are 168 hours. The week that contains the spring change is one hour shorter, 167,
    // and the autumn one is one hour longer, 169.
    EXPECT_EQ(hoursBetween(*HistoryRetention(HistoryRetention::week).cutoff(instant("2025-04-02T12:00:00+02:00"), berlin),
                           instant("2025-04-02T12:00:00+02:00")),
              167.0);
    EXPECT_EQ(hoursBetween(*HistoryRetention(HistoryRetention::week).cutoff(instant("2025-10-29T12:00:00+01:00"), berlin),
                           instant("2025-10-29T12:00:00+01:00")),
              169.0);
    // Raw values differ from display names and are matched with case: "week" is known, "Week" is
    // not.
    EXPECT_EQ(HistoryRetention::fromRawValue(u"week"), HistoryRetention::week);
    EXPECT_FALSE(HistoryRetention::fromRawValue(u"Week"));
}

TEST(UserCalendar, DaysAndWeeksFollowTheZoneAndFirstWeekday)
{
    const UserCalendar monday(kBerlin, Qt::Monday);
    const UserCalendar sunday(kBerlin, Qt::Sunday);
    // 2025-03-09 was a Sunday.
    EXPECT_EQ(monday.startOfWeek(QDate(2025, 3, 9)), QDate(2025, 3, 3));
    EXPECT_EQ(sunday.startOfWeek(QDate(2025, 3, 9)), QDate(2025, 3, 9));
    // 8 March is a Saturday, the last day of a week that starts on Sunday, so the start lies six
    // days back.
    EXPECT_EQ(sunday.startOfWeek(QDate(2025, 3, 8)), QDate(2025, 3, 2));

    // 23:30 UTC is already the next day in Berlin.
    EXPECT_EQ(monday.localDate(instant("2025-03-04T23:30:00Z")), QDate(2025, 3, 5));
    // In winter Berlin's midnight is 23:00 UTC. The first pair therefore lies within 5 March,
    // while the second pair, one minute apart, falls on two different days.
    EXPECT_TRUE(monday.isSameDay(instant("2025-03-04T23:30:00Z"), instant("2025-03-05T22:59:00Z")));
    EXPECT_FALSE(monday.isSameDay(instant("2025-03-04T22:59:00Z"), instant("2025-03-04T23:00:00Z")));
    // The clocks change later that morning, so this midnight still has the winter offset of one
    // hour.
    EXPECT_EQ(monday.startOfDay(QDate(2025, 3, 30)).toMSecsSinceEpoch(),
              instant("2025-03-29T23:00:00Z").toMSecsSinceEpoch());
    // The day of the clock change has 23 hours.
    EXPECT_EQ(hoursBetween(monday.startOfDay(QDate(2025, 3, 30)), monday.startOfDay(QDate(2025, 3, 31))), 23.0);
}

TEST(UserCalendar, TheDateReaderAgreesWithTheZoneAroundEveryClockChange)
{
    // Zones with summer time, a half-hour change and none at all; every
    // quarter hour of two years, read in order and then backwards.
    for (const char *zoneName : {"Europe/Berlin", "Australia/Lord_Howe", "America/Sao_Paulo", "UTC"}) {
        const QTimeZone zone(zoneName);
        ASSERT_TRUE(zone.isValid()) << zoneName;
        const UserCalendar calendar(zone, Qt::Monday);
        // Each direction has its own reader, so each one sees its instants in a single unbroken
        // order.
        UserCalendar::DateReader forwards = calendar.dateReader();
        UserCalendar::DateReader backwards = calendar.dateReader();
        const qint64 start = instant("2018-01-01T00:00:00Z").toMSecsSinceEpoch();
        constexpr qint64 step = 15 * 60 * 1000;
        // 96 quarter hours a day over 732 days gives 70272 steps, which cover 2018, 2019 and the
        // first two days of 2020.
        constexpr int steps = 2 * 366 * 96;
        int mismatches = 0;
        // Counting stops the loop after a few mismatches, so a wrong reader does not print
        // thousands of failures.
        for (int i = 0; i < steps && mismatches < 3; ++i) {
            const QDateTime a = QDateTime::fromMSecsSinceEpoch(start + i * step, Qt::UTC);
            const QDateTime b = QDateTime::fromMSecsSinceEpoch(start + (steps - i) * step, Qt::UTC);
            if (forwards.localDate(a) != a.toTimeZone(zone).date()) {
                ++mismatches;
                ADD_FAILURE() << zoneName << " forwards at " << a.toString(Qt::ISODate).toStdString();
            }
            if (backwards.localDate(b) != b.toTimeZone(zone).date()) {
                ++mismatches;
                ADD_FAILURE() << zoneName << " backwards at " << b.toString(Qt::ISODate).toStdString();
            }
        }
    }
}
