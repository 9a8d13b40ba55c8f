#pragma once

#include "Settings/RawValueEnum.h"

#include <QtGlobal>

#include <array>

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

private:
    static constexpr std::array<RawValueEntry<HistoryRetentionCase>, 6> kEntries{{
        {HistoryRetentionCase::forever, "forever", "forever"},
        {HistoryRetentionCase::year, "year", "year"},
        {HistoryRetentionCase::month, "month", "month"},
        {HistoryRetentionCase::week, "week", "week"},
        {HistoryRetentionCase::day, "day", "day"},
        {HistoryRetentionCase::never, "never", "never"},
    }};
};
