/*
 * Tests the activity heatmap: a grid of 53 week columns and seven weekday rows that ends with the
 * current week, and the widget that draws it. The layout gets word counts keyed by the start of a
 * day, a calendar, the present moment and a locale, and derives from them the fill, tooltip and
 * month label of each place. The tests build it through grid(), with a fixed day as today, so the
 * results do not depend on when they run. The view adds the geometry: cell rectangles and the way
 * back from a point to a cell.
 */
#include "InsightsTestSupport.h"

#include "Insights/ActivityHeatmapLayout.h"
#include "Insights/ActivityHeatmapView.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// Both calendars share one time zone and differ only in the first day of the week, so a difference
// between their grids could only come from that.
const UserCalendar kSundayFirst(kBerlin, Qt::Sunday);
const UserCalendar kMondayFirst(kBerlin, Qt::Monday);
const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);

// Noon keeps the moment well inside its day, away from midnight and from the clock changes at
// night.
QDateTime noonOn(QDate day)
{
    return QDateTime(day, QTime(12, 0), kBerlin);
}

// Keys are the start of the day in the calendar's own zone, the same calendar that grid() uses by
// default.
QMap<QDateTime, qint64> words(const QList<std::pair<QDate, qint64>> &days)
{
    QMap<QDateTime, qint64> map;
    for (const auto &[day, count] : days)
        map.insert(kSundayFirst.startOfDay(day), count);
    return map;
}

ActivityHeatmapLayout grid(QDate today, const QMap<QDateTime, qint64> &data = {},
                           const UserCalendar &calendar = kSundayFirst)
{
    return ActivityHeatmapLayout(data, calendar, 53, noonOn(today), kEnglish);
}

// Where a day sits in the grid.
std::pair<int, int> slotOf(const ActivityHeatmapLayout &layout, QDate day)
{
    // Days are counted from the grid's first Sunday: 5 March 2025 is 367 days after 3 March 2024,
    // which gives column 52, row 3. The day must not lie before the grid, since a negative offset
    // gives no usable place.
    const qint64 offset = layout.gridStart().daysTo(day);
    return {int(offset / 7), int(offset % 7)};
}

using Fill = ActivityHeatmapLayout::Fill;
// A past day without words gets the faint fill, a day still to come the default one. The first
// member tells whether a cell carries the tint.
const Fill kEmpty{false, 0.08};
const Fill kClear{};

} // namespace

TEST(ActivityHeatmap, WithoutDataPastDaysAreFaintAndFutureDaysClear)
{
    const QDate wednesday(2025, 3, 5);
    const ActivityHeatmapLayout layout = grid(wednesday);
    // The current week starts on Sunday 2 March 2025, and 52 weeks before that is 3 March 2024.
    EXPECT_EQ(layout.gridStart(), QDate(2024, 3, 3));
    EXPECT_EQ(layout.gridStart().dayOfWeek(), Qt::Sunday);
    EXPECT_EQ(layout.day(52, 3), wednesday) << "the last column is this week";

    int faint = 0;
    for (int week = 0; week < 53; ++week) {
        for (int weekday = 0; weekday < 7; ++weekday) {
            const QDate day = *layout.day(week, weekday);
            if (day <= wednesday) {
                EXPECT_EQ(layout.cellFill(week, weekday), kEmpty);
                EXPECT_EQ(layout.tooltip(week, weekday).toStdString(),
                          kEnglish.toString(day, QStringLiteral("MMM d, yyyy")).toStdString());
                ++faint;
            } else {
                EXPECT_EQ(layout.cellFill(week, weekday), kClear);
                EXPECT_TRUE(layout.tooltip(week, weekday).isEmpty());
            }
        }
    }
    // Fifty-two full weeks and the four days from Sunday to Wednesday, 368 in all.
    EXPECT_EQ(faint, 52 * 7 + 4);
}

TEST(ActivityHeatmap, TheLastColumnFillsFromSundayToToday)
{
    const struct {
        QDate today;
        int filled;
    } cases[] = {
        {QDate(2025, 3, 2), 1}, // Sunday: today at the top
        {QDate(2025, 3, 8), 7}, // Saturday: the whole column
    };
    // Each day is tried with both calendars and has to give the same column.
    for (const auto &c : cases) {
        // Also where the calendar's week begins on Monday, rows run Sunday to Saturday.
        for (const UserCalendar &calendar : {kSundayFirst, kMondayFirst}) {
            const ActivityHeatmapLayout layout = grid(c.today, {}, calendar);
            EXPECT_EQ(layout.gridStart().dayOfWeek(), Qt::Sunday);
            EXPECT_EQ(layout.day(52, 0)->dayOfWeek(), Qt::Sunday);
            int filled = 0;
            for (int weekday = 0; weekday < 7; ++weekday)
                filled += layout.cellFill(52, weekday) == kEmpty;
            EXPECT_EQ(filled, c.filled) << c.today.toString(Qt::ISODate).toStdString();
        }
    }
}

TEST(ActivityHeatmap, CellsAreTintedAgainstTheBusiestDayOfAllTheData)
{
    const QDate today(2025, 3, 5);
    const struct {
        qint64 words;
        qreal opacity;
    } steps[] = {{100, 0.95}, {70, 0.95}, {69, 0.70}, {50, 0.70}, {40, 0.70}, {20, 0.48}, {19, 0.28}, {1, 0.28}};
    QList<std::pair<QDate, qint64>> days;
    for (int i = 0; i < int(std::size(steps)); ++i)
        days.append({today.addDays(-i), steps[i].words});
    const ActivityHeatmapLayout layout = grid(today, words(days));
    EXPECT_EQ(layout.scale(), 100);
    // The tint depends on a day's share of the busiest day. With 100 as the scale, 70 words still
    // reach 0.95 and 69 fall to 0.70; 20 words reach 0.48 and 19 fall to 0.28.
    for (int i = 0; i < int(std::size(steps)); ++i) {
        const auto [week, weekday] = slotOf(layout, today.addDays(-i));
        EXPECT_EQ(layout.cellFill(week, weekday), (Fill{true, steps[i].opacity})) << steps[i].words;
    }
    const auto [week, weekday] = slotOf(layout, today.addDays(-1));
    EXPECT_EQ(layout.tooltip(week, weekday).toStdString(), "Mar 4, 2025 · 70 words");

    // A busiest day of one word: every day with words is at full tint.
    const ActivityHeatmapLayout single = grid(today, words({{today, 1}}));
    EXPECT_EQ(single.cellFill(52, 3), (Fill{true, 0.95}));
    EXPECT_EQ(single.tooltip(52, 3).toStdString(), "Mar 5, 2025 · 1 words");

    // A busy day older than the grid still sets the scale.
    const ActivityHeatmapLayout paler = grid(today, words({{today, 100}, {QDate(2022, 1, 1), 1000}}));
    EXPECT_EQ(paler.scale(), 1000);
    // 100 words are only a tenth of the 1000, so today drops from the strongest tint to the
    // weakest.
    EXPECT_EQ(paler.cellFill(52, 3), (Fill{true, 0.28}));
    EXPECT_EQ(paler.activeDaysInGrid(), 1) << "only the grid's own days count as the last year";
}

TEST(ActivityHeatmap, ActiveDaysCountOnlyDaysWithWordsFromTheFirstSundayToToday)
{
    const QDate today(2025, 3, 5);
    const ActivityHeatmapLayout layout = grid(today, words({{QDate(2024, 3, 2), 5}, // the day before the grid
                                                            {QDate(2024, 3, 3), 5}, // its first day
                                                            {QDate(2024, 12, 24), 0},
                                                            {today, 3},
                                                            {today.addDays(1), 9}})); // clock skew: tomorrow
    // Only 3 March 2024 and today count. The day before the grid, the day with an entry of zero
    // words and tomorrow are left out.
    EXPECT_EQ(layout.activeDaysInGrid(), 2);
}

TEST(ActivityHeatmap, MonthLabelsMarkTheFirstColumnOfEachMonthWithoutOverlapping)
{
    // The grid starts on Sunday 3 March 2024, in the month's first week.
    const QList<ActivityHeatmapLayout::MonthLabel> labels = grid(QDate(2025, 3, 5)).monthLabels();
    // March 2024 to March 2025 are thirteen months, with March at both ends.
    ASSERT_EQ(labels.size(), 13);
    EXPECT_EQ(labels.first(), (ActivityHeatmapLayout::MonthLabel{0, QStringLiteral("Mar")}));
    // A column belongs to the month of its Sunday. Column 4 starts on 31 March and so stays in
    // March although it holds 1 April; column 5 starts on 7 April and gets the label.
    EXPECT_EQ(labels.at(1), (ActivityHeatmapLayout::MonthLabel{5, QStringLiteral("Apr")}));
    EXPECT_EQ(labels.last(), (ActivityHeatmapLayout::MonthLabel{52, QStringLiteral("Mar")}));

    // Starting on Sunday 25 February 2024, the second column starts March:
    // the first column's "Feb" gives way.
    const QList<ActivityHeatmapLayout::MonthLabel> crowded = grid(QDate(2025, 2, 23)).monthLabels();
    ASSERT_FALSE(crowded.isEmpty());
    // "Feb" in column 0 would stand right next to "Mar" in column 1, so the earlier label is
    // dropped and the list starts at column 1.
    EXPECT_EQ(crowded.first(), (ActivityHeatmapLayout::MonthLabel{1, QStringLiteral("Mar")}));
}

TEST(ActivityHeatmap, CellsStayWithinEightAndFourteenPointsAndTheViewIsAsHighAsItsCells)
{
    EXPECT_EQ(ActivityHeatmapLayout::cellSize(0, 53), 8);
    EXPECT_EQ(ActivityHeatmapLayout::cellSize(300, 53), 8) << "narrow: the grid runs past the edge";
    // The width is made of 34 fixed points, 53 cells and 52 gaps of 3. At 720 points, 530 remain
    // for the cells, which is 10 each.
    EXPECT_EQ(ActivityHeatmapLayout::cellSize(34 + 53 * 10 + 52 * 3, 53), 10);
    EXPECT_EQ(ActivityHeatmapLayout::cellSize(4000, 53), 14);
    // Seven cells of 14 and six gaps of 3 make 116, and a fixed 54 comes on top. With cells of 8
    // it is 74 + 54 = 128.
    EXPECT_EQ(ActivityHeatmapLayout::height(14), 170);
    EXPECT_EQ(ActivityHeatmapLayout::height(8), 128);

    // The widget places the last column and the legend inside its width and height.
    ActivityHeatmapView view(grid(QDate(2025, 3, 5)), Qt::blue);
    const int width = 34 + 53 * 10 + 52 * 3;
    view.resize(width, view.heightForWidth(width));
    // At this width the cells are 10 points, so the height is 70 + 18 + 54.
    EXPECT_EQ(view.height(), 142);
    const QRectF last = view.cellRect(52, 6);
    EXPECT_LE(last.right(), width);
    EXPECT_LE(last.bottom() + 8 + 22, view.height());
    EXPECT_EQ(view.slotAt(last.center()), std::make_pair(52, 6));
    // The gap is 3 points wide, so 1.5 beyond the corner is its middle in both directions.
    EXPECT_FALSE(view.slotAt(last.bottomRight() + QPointF(1.5, 1.5)).has_value()) << "the gap belongs to no cell";
}
