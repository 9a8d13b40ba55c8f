#pragma once

#include "Stores/UserCalendar.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QLocale>
#include <QMap>
#include <QString>

#include <optional>

// What the activity heatmap shows, worked out once per draw from the daily
// word totals: a grid of `weeks` columns, each a week from Sunday (top row)
// to Saturday (bottom row) in every locale, the last column holding today;
// a cell's tint against the busiest day of all the data (also days outside
// the grid); month labels; and the sizes of the parts for a given width.
//
// A plain value; any thread. Dates the calendar cannot form leave their
// slot empty and their month label out.
class ActivityHeatmapLayout {
public:
    static constexpr qreal gap = 3;
    static constexpr qreal weekdayColumnWidth = 28;
    static constexpr qreal weekdaySpacing = 6;
    static constexpr qreal monthStripHeight = 16;
    static constexpr qreal legendHeight = 22;
    static constexpr qreal partSpacing = 8;
    static constexpr qreal minimumCell = 8;
    static constexpr qreal maximumCell = 14;

    ActivityHeatmapLayout(const QMap<QDateTime, qint64> &wordsByDay, const UserCalendar &calendar, int weeks,
                          const QDateTime &now, const QLocale &locale = QLocale());

    int weeks() const { return m_weeks; }
    QDate today() const { return m_today; }
    // The Sunday at the top of the first column.
    QDate gridStart() const { return m_gridStart; }
    // The day of a slot; none when it cannot be formed.
    std::optional<QDate> day(int week, int weekday) const;
    bool isFuture(QDate day) const { return day > m_today; }
    qint64 words(QDate day) const { return m_words.value(day, 0); }
    // The busiest day's words when 2 or more, else 1.
    qint64 scale() const { return m_scale; }
    // Days from gridStart to today with words.
    int activeDaysInGrid() const;

    // The cell size for a width: the weekday column and its spacing taken
    // off, split over the weeks, kept within 8...14.
    static qreal cellSize(qreal width, int weeks);
    // Month strip, spacing, seven rows, spacing, legend.
    static qreal height(qreal cell) { return monthStripHeight + partSpacing + gridHeight(cell) + partSpacing + legendHeight; }
    static qreal gridHeight(qreal cell) { return 7 * cell + 6 * gap; }

    // A tint: the accent or the primary colour at an opacity; opacity 0 is clear.
    struct Fill {
        bool accent = false;
        qreal opacity = 0;
        friend bool operator==(const Fill &, const Fill &) = default;
    };
    Fill cellFill(int week, int weekday) const;
    static Fill fillForWords(qint64 words, qint64 scale);
    // The legend's five squares, step 0 to 4.
    static Fill legendFill(int step);
    // Empty for future days; the date, then " · N words" when there were words.
    QString tooltip(int week, int weekday) const;

    struct MonthLabel {
        int week = 0;
        QString text;
        friend bool operator==(const MonthLabel &, const MonthLabel &) = default;
    };
    // One label at each column whose Sunday starts a month (the first column
    // always), except that the first column's gives way when the second
    // column already starts a new month (they would overlap).
    QList<MonthLabel> monthLabels() const;

private:
    QHash<QDate, qint64> m_words;
    UserCalendar m_calendar;
    QLocale m_locale;
    int m_weeks;
    QDate m_today;
    QDate m_gridStart;
    qint64 m_scale = 1;
};
