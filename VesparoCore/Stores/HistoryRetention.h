#pragma once

#include "Common/RawValueEnum.h"
#include "UserCalendar.h"

#include <QDateTime>
#include <QtGlobal>

#include <array>
#include <optional>

// Qt spells its loop keyword "forever" as a macro; the case of that name wins here.
#ifdef forever
#undef forever
#endif

// How long transcript history is kept (owned by the local stores; the settings store only the case).
enum class HistoryRetentionCase { forever, year, month, week, day, never };

class HistoryRetention : public RawValueEnum<HistoryRetention, HistoryRetentionCase> {
public:
    using enum HistoryRetentionCase;

    constexpr HistoryRetention(HistoryRetentionCase c = forever) : RawValueEnum(c) {}

    static constexpr const std::array<RawValueEntry<HistoryRetentionCase>, 6> &entries() { return kEntries; }

    // The moment before which entries go: `day` is 24 real hours, `week` 7
    // calendar days, `month` and `year` clamp to the end of a shorter month.
    // None for `forever` and `never` (nothing is deleted), and when the
    // calendar cannot form the date.
    std::optional<QDateTime> cutoff(const QDateTime &from, const UserCalendar &calendar) const
    {
        switch (value()) {
        case HistoryRetentionCase::year:
            return calendar.addingYears(from, -1);
        case HistoryRetentionCase::month:
            return calendar.addingMonths(from, -1);
        case HistoryRetentionCase::week:
            return calendar.addingDays(from, -7);
        case HistoryRetentionCase::day:
            return calendar.addingHours(from, -24);
        case HistoryRetentionCase::forever:
        case HistoryRetentionCase::never:
            break;
        }
        return std::nullopt;
    }

private:
    static constexpr std::array<RawValueEntry<HistoryRetentionCase>, 6> kEntries{{
        {HistoryRetentionCase::forever, "forever", "Forever"},
        {HistoryRetentionCase::year, "year", "1 year"},
        {HistoryRetentionCase::month, "month", "1 month"},
        {HistoryRetentionCase::week, "week", "1 week"},
        {HistoryRetentionCase::day, "day", "24 hours"},
        {HistoryRetentionCase::never, "never", "Never"},
    }};
};
