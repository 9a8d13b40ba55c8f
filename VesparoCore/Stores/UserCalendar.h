#pragma once

#include <QDate>
#include <QDateTime>
#include <QTimeZone>

#include <optional>

// The calendar that history retention and the usage figures count in: a time
// zone (where a day starts) and the first day of the week. Month and year
// arithmetic clamps to the end of a shorter month (31 January + 1 month is the
// last day of February); day arithmetic keeps the wall-clock time, so a
// calendar day across a daylight-saving change lasts 23 or 25 hours.
//
// A plain value; safe on any thread.
class UserCalendar {
public:
    UserCalendar(const QTimeZone &timeZone, Qt::DayOfWeek firstWeekday);

    // The user's: the system time zone and the system locale's first weekday,
    // read at the moment of the call.
    static UserCalendar current();

    QTimeZone timeZone() const { return m_timeZone; }
    Qt::DayOfWeek firstWeekday() const { return m_firstWeekday; }

    // The wall-clock date of an instant in this calendar's zone.
    QDate localDate(const QDateTime &instant) const;
    // The first instant of a local date (not always midnight in zones that
    // change their clocks at midnight). Invalid when it cannot be formed.
    QDateTime startOfDay(const QDate &date) const;
    QDateTime startOfDay(const QDateTime &instant) const { return startOfDay(localDate(instant)); }
    bool isSameDay(const QDateTime &a, const QDateTime &b) const { return localDate(a) == localDate(b); }

    // The first day of the week that holds `date`.
    QDate startOfWeek(const QDate &date) const;

    // Calendar arithmetic; none when the result cannot be formed.
    std::optional<QDateTime> addingYears(const QDateTime &instant, int years) const;
    std::optional<QDateTime> addingMonths(const QDateTime &instant, int months) const;
    std::optional<QDateTime> addingDays(const QDateTime &instant, int days) const;
    // Real hours: 24 of them are always 86,400 seconds.
    std::optional<QDateTime> addingHours(const QDateTime &instant, int hours) const;

    // Local dates of many instants, for loops over thousands of entries: the
    // zone's offset is looked up once per stretch between two clock changes
    // instead of once per instant. Not thread-safe; one per loop.
    class DateReader {
    public:
        explicit DateReader(const QTimeZone &timeZone) : m_timeZone(timeZone) {}
        QDate localDate(const QDateTime &instant);

    private:
        QTimeZone m_timeZone;
        qint64 m_validFrom = 0;
        qint64 m_validUntil = 0;
        int m_offsetSeconds = 0;
        bool m_cached = false;
    };
    DateReader dateReader() const { return DateReader(m_timeZone); }

private:
    static std::optional<QDateTime> valid(const QDateTime &result);
    QDateTime local(const QDateTime &instant) const { return instant.toTimeZone(m_timeZone); }

    QTimeZone m_timeZone;
    Qt::DayOfWeek m_firstWeekday;
};
