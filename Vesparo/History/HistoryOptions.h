/*
 * Ties the enum cases of the History page's filters and sort order to their text in constant
 * tables. One lookup goes from case to text by position, the other from text to case by search,
 * and allCases gives the table order that the menus use.
 */
#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <optional>

// The History page's sort order, date range and length class. Each raw
// value is also the menu label (UTF-8, with arrows and dashes), matched
// exactly.
template <typename Case, std::size_t N>
struct HistoryOptionTable {
    // The position of an entry has to equal the numeric value of its case, since rawValue does not
    // look at the value field.
    struct Entry {
        Case value;
        const char *rawValue;
    };
    std::array<Entry, N> entries;

    // Direct index without a bounds check: longestFirst is 4 and reads entries[4].
    QString rawValue(Case c) const { return QString::fromUtf8(entries[static_cast<std::size_t>(c)].rawValue); }
    std::optional<Case> fromRawValue(QStringView raw) const
    {
        // Text that matches no row exactly gives nullopt; "today" does not match "Today".
        for (const Entry &e : entries) {
            if (raw == QString::fromUtf8(e.rawValue))
                return e.value;
        }
        return std::nullopt;
    }
    QList<Case> allCases() const
    {
        QList<Case> cases;
        for (const Entry &e : entries)
            cases.append(e.value);
        return cases;
    }
};

enum class HistorySortOption { newestFirst, oldestFirst, alphaAscending, alphaDescending, longestFirst, shortestFirst };
enum class HistoryDateFilter { all, today, yesterday, last7Days, last30Days };
enum class HistoryLengthFilter { all, shortText, mediumText, longText };

// Keep the rows in enum order. A new case needs its row at the same position and a larger size
// argument.
inline constexpr HistoryOptionTable<HistorySortOption, 6> historySortOptions{{{
    {HistorySortOption::newestFirst, "Newest First"},
    {HistorySortOption::oldestFirst, "Oldest First"},
    {HistorySortOption::alphaAscending, "Alphabetical (A → Z)"},
    {HistorySortOption::alphaDescending, "Alphabetical (Z → A)"},
    {HistorySortOption::longestFirst, "Length (Longest First)"},
    {HistorySortOption::shortestFirst, "Length (Shortest First)"},
}}};

inline constexpr HistoryOptionTable<HistoryDateFilter, 5> historyDateFilters{{{
    {HistoryDateFilter::all, "All Time"},
    {HistoryDateFilter::today, "Today"},
    {HistoryDateFilter::yesterday, "Yesterday"},
    {HistoryDateFilter::last7Days, "Last 7 Days"},
    {HistoryDateFilter::last30Days, "Last 30 Days"},
}}};

// `short` and `long` are C++ keywords, hence the longer case names.
inline constexpr HistoryOptionTable<HistoryLengthFilter, 4> historyLengthFilters{{{
    {HistoryLengthFilter::all, "All Lengths"},
    {HistoryLengthFilter::shortText, "Short (< 10 words)"},
    {HistoryLengthFilter::mediumText, "Medium (10–50 words)"},
    {HistoryLengthFilter::longText, "Long (> 50 words)"},
}}};
