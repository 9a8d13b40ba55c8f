/*
 * Works out local dates, day and week starts and shifted instants in one stored time zone. Year,
 * month and day steps first convert the instant to that zone, so they follow its wall clock, and
 * an invalid result comes back as no value. The date reader does its own arithmetic on a cached
 * offset, so its answers depend on the stretch remembered from earlier calls.
 */
#include "UserCalendar.h"

#include <QLocale>

#include <limits>

namespace {

constexpr qint64 kMillisecondsPerDay = 86400000;
// The Julian day number of 1970-01-01.
constexpr qint64 kUnixEpochJulianDay = 2440588;

// Rounds down where plain division rounds towards zero. One millisecond before 1970 gives -1 /
// 86400000 = 0, corrected to -1, so the date is 31 December 1969 and not 1 January 1970.
qint64 floorDivide(qint64 value, qint64 divisor)
{
    const qint64 quotient = value / divisor;
    return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

} // namespace

// An invalid zone falls back to UTC.
UserCalendar::UserCalendar(const QTimeZone &timeZone, Qt::DayOfWeek firstWeekday)
    : m_timeZone(timeZone.isValid() ? timeZone : QTimeZone::utc())
    , m_firstWeekday(firstWeekday)
{
}

UserCalendar UserCalendar::current()
{
    return UserCalendar(QTimeZone::systemTimeZone(), QLocale::system().firstDayOfWeek());
}

QDate UserCalendar::localDate(const QDateTime &instant) const
{
    return local(instant).date();
}

QDateTime UserCalendar::startOfDay(const QDate &date) const
{
    return date.startOfDay(m_timeZone);
}

QDate UserCalendar::startOfWeek(const QDate &date) const
{
    // Adding 7 keeps the remainder from going negative. With Sunday (7) first, a Wednesday (3)
    // gives (3 - 7 + 7) % 7 = 3 days to go back.
    const int sinceFirst = (date.dayOfWeek() - int(m_firstWeekday) + 7) % 7;
    return date.addDays(-sinceFirst);
}

std::optional<QDateTime> UserCalendar::valid(const QDateTime &result)
{
    if (!result.isValid())
        return std::nullopt;
    return result;
}

std::optional<QDateTime> UserCalendar::addingYears(const QDateTime &instant, int years) const
{
    return valid(local(instant).addYears(years));
}

std::optional<QDateTime> UserCalendar::addingMonths(const QDateTime &instant, int months) const
{
    return valid(local(instant).addMonths(months));
}

std::optional<QDateTime> UserCalendar::addingDays(const QDateTime &instant, int days) const
{
    return valid(local(instant).addDays(days));
}

std::optional<QDateTime> UserCalendar::addingHours(const QDateTime &instant, int hours) const
{
    // Widened before multiplying: 600,000 hours are 2,160,000,000 seconds, too many for a 32-bit
    // int.
    return valid(instant.addSecs(qint64(hours) * 3600));
}

QDate UserCalendar::DateReader::localDate(const QDateTime &instant)
{
    if (!instant.isValid())
        return {};
    const qint64 at = instant.toMSecsSinceEpoch();
    // The cached stretch includes its start and excludes its end, where the next offset begins.
    if (!m_cached || at < m_validFrom || at >= m_validUntil) {
        m_offsetSeconds = m_timeZone.offsetFromUtc(instant);
        // The offset holds from the last clock change at or before this
        // instant up to the next one.
        const QTimeZone::OffsetData previous =
            m_timeZone.previousTransition(QDateTime::fromMSecsSinceEpoch(at + 1, Qt::UTC));
        const QTimeZone::OffsetData next = m_timeZone.nextTransition(instant);
        // Without a known change on a side, the stretch is open there. The min and max keep this
        // instant inside it.
        m_validFrom = previous.atUtc.isValid() ? std::min(previous.atUtc.toMSecsSinceEpoch(), at)
                                               : std::numeric_limits<qint64>::min();
        m_validUntil = next.atUtc.isValid() ? std::max(next.atUtc.toMSecsSinceEpoch(), at + 1)
                                            : std::numeric_limits<qint64>::max();
        m_cached = true;
    }
    const qint64 localMilliseconds = at + qint64(m_offsetSeconds) * 1000;
    return QDate::fromJulianDay(kUnixEpochJulianDay + floorDivide(localMilliseconds, kMillisecondsPerDay));
}
