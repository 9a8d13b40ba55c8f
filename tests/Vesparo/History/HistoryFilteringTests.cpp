/*
 * Checks the history options, the word count and the page model without any widget. Entries go
 * into the store through seed() or seedNumbered(), the model is then given a sort, filter, search
 * or page size, and its lists, page numbers and texts are read back. shown() covers the whole
 * filtered list, while pagedEntries() and pagedGroupedEntries() cover the current page alone. The
 * order of calls matters: changing an option returns the model to page one, and a filter stays set
 * until it is replaced or cleared.
 */
#include "HistoryTestSupport.h"

namespace {

TEST(HistoryOptionsTest, LabelsAreTheRawValuesAndMatchOnlyExactly)
{
    EXPECT_EQ(historySortOptions.allCases().size(), 6);
    EXPECT_EQ(historySortOptions.rawValue(HistorySortOption::alphaAscending), "Alphabetical (A → Z)");
    EXPECT_EQ(historyLengthFilters.rawValue(HistoryLengthFilter::mediumText), "Medium (10–50 words)");
    EXPECT_EQ(historyDateFilters.allCases().first(), HistoryDateFilter::all);
    // Going from option to label and back also proves the labels unique: if two options shared
    // one, the lookup could return only one of them and the other would fail here.
    for (HistorySortOption option : historySortOptions.allCases())
        EXPECT_EQ(historySortOptions.fromRawValue(historySortOptions.rawValue(option)), option);
    for (HistoryLengthFilter filter : historyLengthFilters.allCases())
        EXPECT_EQ(historyLengthFilters.fromRawValue(historyLengthFilters.rawValue(filter)), filter);
    // Near misses give no value instead of a default: wrong case, a trailing space, and below them
    // a plain hyphen where the label has an en dash.
    EXPECT_FALSE(historyDateFilters.fromRawValue(u"today").has_value());
    EXPECT_FALSE(historyDateFilters.fromRawValue(u"Today ").has_value());
    EXPECT_FALSE(historyLengthFilters.fromRawValue(u"Medium (10-50 words)").has_value());
}

TEST(HistoryWordCountTest, CountsRunsBetweenAnyWhiteSpace)
{
    // White space is meant in the Unicode sense: an em space and a no-break space alone make no
    // word, and a line separator splits two. Punctuation never splits here, so "don't stop—ever"
    // is "don't" and "stop—ever", two words.
    const struct {
        const char *text;
        int words;
    } cases[] = {
        {"", 0},
        {" \t\n\r ", 0},
        {"\u2003\u00a0", 0},
        {"one", 1},
        {"one  two\t\tthree\n\nfour", 4},
        {"  padded words  ", 2},
        {"line\u2028break", 2},
        {"don't stop—ever", 2},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HistoryPageModel::wordCount(QString::fromUtf8(c.text)), c.words) << c.text;
}

// Joins "w0", "w1" and so on with single spaces, so the text has exactly count words; words(0) is
// an empty string.
QString words(int count)
{
    QStringList list;
    for (int n = 0; n < count; ++n)
        list << QStringLiteral("w%1").arg(n);
    return list.join(QLatin1Char(' '));
}

TEST_F(HistoryPageTest, LengthClassesIncludeBothEndsOfMedium)
{
    // One entry lies on each side of both limits: 9 is short, 10 and 50 are medium, 51 is long.
    // All four share one time, so the unfiltered case also expects ties to keep the order in which
    // they were seeded.
    seed({{words(9), now}, {words(10), now}, {words(50), now}, {words(51), now}});
    const struct {
        HistoryLengthFilter filter;
        QList<int> counts;
    } cases[] = {
        {HistoryLengthFilter::shortText, {9}},
        {HistoryLengthFilter::mediumText, {10, 50}},
        {HistoryLengthFilter::longText, {51}},
        {HistoryLengthFilter::all, {9, 10, 50, 51}},
    };
    // No reset is needed between cases, because setting a length filter replaces the previous one.
    // The entries are identified by recounting their words, not by comparing long texts.
    for (const auto &c : cases) {
        model->setLengthFilter(c.filter);
        QList<int> counts;
        for (const TranscriptHistoryEntry &e : model->filteredAndSortedEntries())
            counts << HistoryPageModel::wordCount(e.text);
        EXPECT_EQ(counts, c.counts) << historyLengthFilters.rawValue(c.filter).toStdString();
    }
}

TEST_F(HistoryPageTest, DateRangesCountFromNowAndDays)
{
    // Now is Wednesday 12 March 2025, 09:00 UTC.
    seed({
        {"future", instant("2025-03-13T08:00:00Z")},
        {"this morning", instant("2025-03-12T00:00:00Z")},
        {"late yesterday", instant("2025-03-11T23:59:59Z")},
        {"early yesterday", instant("2025-03-11T00:00:00Z")},
        {"at the 7-day cutoff", instant("2025-03-05T09:00:00Z")},
        {"a second before it", instant("2025-03-05T08:59:59Z")},
        {"at the 30-day cutoff", instant("2025-02-10T09:00:00Z")},
        {"older", instant("2025-02-10T08:00:00Z")},
    });
    // Two kinds of range are tested. Today and yesterday are calendar days, so midnight belongs to
    // the day it starts and 13 March is not today. The 7 and 30 day ranges reach back from the
    // present moment: 12 March 09:00 less 7 days is 5 March 09:00, which is kept, while 08:59:59
    // is not. They have no upper end, so "future" stays in.
    const struct {
        HistoryDateFilter filter;
        QStringList kept;
    } cases[] = {
        {HistoryDateFilter::today, {"this morning"}},
        {HistoryDateFilter::yesterday, {"late yesterday", "early yesterday"}},
        {HistoryDateFilter::last7Days, {"future", "this morning", "late yesterday", "early yesterday",
                                        "at the 7-day cutoff"}},
        {HistoryDateFilter::last30Days, {"future", "this morning", "late yesterday", "early yesterday",
                                         "at the 7-day cutoff", "a second before it", "at the 30-day cutoff"}},
    };
    for (const auto &c : cases) {
        model->setDateFilter(c.filter);
        // The kept lists run from newest to oldest, so this relies on the model still having its
        // initial sort.
        EXPECT_EQ(shown(), c.kept) << historyDateFilters.rawValue(c.filter).toStdString();
    }
}

TEST_F(HistoryPageTest, DaysAreTheCalendarsNotUtc)
{
    // In Toronto (UTC-4 after 9 March 2025) "now" is 05:00 on the 12th.
    calendar = UserCalendar(QTimeZone("America/Toronto"), Qt::Sunday);
    model->setCalendar(calendar);
    // In Toronto these are 00:30 on the 12th and 23:30 on the 11th. In UTC both fall on the 12th,
    // so a model that took its days from UTC would keep both under the today filter.
    seed({{"toronto today", instant("2025-03-12T04:30:00Z")}, {"toronto yesterday", instant("2025-03-12T03:30:00Z")}});
    model->setDateFilter(HistoryDateFilter::today);
    EXPECT_EQ(shown(), QStringList{"toronto today"});
    // Times of day are written in the calendar's zone as well; in UTC this would read 4:30 AM.
    EXPECT_EQ(model->timeText(instant("2025-03-12T04:30:00Z")), "12:30 AM");
}

TEST_F(HistoryPageTest, SortsAreStableAndCountUserPerceivedCharacters)
{
    // Store order (most recently updated first) decides between equal keys.
    seed({
        {"banana", instant("2025-03-10T10:00:00Z")},
        {"Apple", instant("2025-03-12T08:00:00Z")},
        {"apple", instant("2025-03-11T10:00:00Z")},
        {"😀😀😀😀😀", instant("2025-03-09T10:00:00Z")},
        {"cherry pie", instant("2025-03-08T10:00:00Z")},
    });
    // "Apple" and "apple" compare as equal, and the newer "Apple" comes first in both alphabetical
    // orders. Descending must therefore reverse the comparison, not the finished list, which would
    // swap the two. By length, "Apple", "apple" and the emoji tie at 5 and keep store order.
    // Counted in UTF-16 units the emoji would be 10 long, tie with "cherry pie" and, being newer,
    // lead the longest-first list.
    const struct {
        HistorySortOption option;
        QStringList order;
    } cases[] = {
        {HistorySortOption::newestFirst, {"Apple", "apple", "banana", "😀😀😀😀😀", "cherry pie"}},
        {HistorySortOption::oldestFirst, {"cherry pie", "😀😀😀😀😀", "banana", "apple", "Apple"}},
        // The locale's collation puts symbols before letters.
        {HistorySortOption::alphaAscending, {"😀😀😀😀😀", "Apple", "apple", "banana", "cherry pie"}},
        {HistorySortOption::alphaDescending, {"cherry pie", "banana", "Apple", "apple", "😀😀😀😀😀"}},
        // Five emoji are five characters: shorter than "banana".
        {HistorySortOption::longestFirst, {"cherry pie", "banana", "Apple", "apple", "😀😀😀😀😀"}},
        {HistorySortOption::shortestFirst, {"Apple", "apple", "😀😀😀😀😀", "banana", "cherry pie"}},
    };
    for (const auto &c : cases) {
        model->setSortOption(c.option);
        EXPECT_EQ(shown(), c.order) << historySortOptions.rawValue(c.option).toStdString();
        // Only the two date orders count as date sorted; the alphabetical and length orders do
        // not.
        EXPECT_EQ(model->isDateSorted(), c.option == HistorySortOption::newestFirst
                                             || c.option == HistorySortOption::oldestFirst);
    }
}

TEST_F(HistoryPageTest, ActiveFiltersAndTheirReset)
{
    // An untouched model has no active filter. A sort other than the initial one counts as active
    // although it hides nothing, and clearFilters() undoes it too.
    EXPECT_FALSE(model->hasActiveFilters());
    model->setSortOption(HistorySortOption::oldestFirst);
    EXPECT_TRUE(model->hasActiveFilters());
    model->clearFilters();
    EXPECT_FALSE(model->hasActiveFilters());

    // Spaces count although the store's trimmed query is empty.
    seedNumbered(3);
    model->setSearchText("   ");
    EXPECT_TRUE(model->hasActiveFilters());
    EXPECT_EQ(shown().size(), 3);

    // The page size is a preference, not a filter: clearing removes the search, date and length
    // filters but must leave the 10 chosen here.
    model->setItemsPerPage(10);
    model->setDateFilter(HistoryDateFilter::today);
    model->setLengthFilter(HistoryLengthFilter::longText);
    model->clearFilters();
    EXPECT_FALSE(model->hasActiveFilters());
    EXPECT_EQ(model->searchText(), "");
    EXPECT_EQ(model->itemsPerPage(), 10);
    EXPECT_EQ(shown().size(), 3);
}

// ---------------------------------------------------------------------------
// Pages.

TEST_F(HistoryPageTest, TwentySixEntriesMakeTwoPages)
{
    // With 25 entries to a page, 26 is the smallest count that needs a second page, and that page
    // holds a single entry.
    seedNumbered(26);
    EXPECT_EQ(model->totalPages(), 2);
    EXPECT_EQ(model->showingText(), "Showing 1–25 of 26");
    EXPECT_EQ(model->pageLabel(), "Page 1 of 2");
    EXPECT_FALSE(model->canGoBack());
    EXPECT_TRUE(model->canGoForward());
    EXPECT_EQ(model->countText(), "26 entries");

    model->nextPage();
    // The range form is kept for a single entry, so both ends read 26.
    EXPECT_EQ(model->showingText(), "Showing 26–26 of 26");
    EXPECT_EQ(model->pageLabel(), "Page 2 of 2");
    EXPECT_EQ(texts(model->pagedEntries()), QStringList{"entry 26"});
    EXPECT_TRUE(model->canGoBack());
    EXPECT_FALSE(model->canGoForward());
    // Stepping past either end is ignored: the page stays at 2 here and at 1 after previousPage()
    // below, so callers need no bounds check of their own.
    model->nextPage();
    EXPECT_EQ(model->currentPage(), 2);

    model->firstPage();
    EXPECT_EQ(model->currentPage(), 1);
    model->previousPage();
    EXPECT_EQ(model->currentPage(), 1);
    model->lastPage();
    EXPECT_EQ(model->currentPage(), 2);
}

TEST_F(HistoryPageTest, EveryOptionChangeReturnsToPageOne)
{
    seedNumbered(60);
    // These changes pile up, since no round clears the one before. Each must therefore still let
    // more than 10 of the 60 entries through, or the later rounds would have no second page to
    // start from.
    const std::function<void()> changes[] = {
        [this] { model->setItemsPerPage(25); },
        [this] { model->setSortOption(HistorySortOption::shortestFirst); },
        [this] { model->setDateFilter(HistoryDateFilter::last30Days); },
        [this] { model->setLengthFilter(HistoryLengthFilter::shortText); },
        [this] { model->setSearchText("entry"); },
    };
    model->setItemsPerPage(10);
    for (const auto &change : changes) {
        // Set again in each round because the first change leaves the size at 25. With 60 entries,
        // 10 to a page gives six pages.
        model->setItemsPerPage(10);
        model->lastPage();
        // An assertion that ends the test: if the model were already on page one, the check after
        // change() would pass without proving anything.
        ASSERT_GT(model->currentPage(), 1);
        change();
        EXPECT_EQ(model->currentPage(), 1);
    }
    // Page sizes other than the offered ones are not taken.
    model->setItemsPerPage(7);
    // The last round left the size at 10, and the refused 7 keeps that value instead of falling
    // back to a default.
    EXPECT_EQ(model->itemsPerPage(), 10);
}

TEST_F(HistoryPageTest, APageEmptiedByADeletionFollowsTheList)
{
    seedNumbered(26);
    model->lastPage();
    // The remaining 25 entries fill exactly one page, so page 2 ceases to exist. Nothing here asks
    // for another page; the model has to move back to the last valid one by itself.
    model->deleteEntry(fixedId(26));
    EXPECT_EQ(model->totalPages(), 1);
    EXPECT_EQ(model->currentPage(), 1);
    EXPECT_EQ(model->showingText(), "Showing 1–25 of 25");
    EXPECT_EQ(model->pagedEntries().size(), 25);
}

TEST_F(HistoryPageTest, AnEmptyListHasOnePage)
{
    model->setSearchText("nothing matches");
    // The page count never falls to 0, which keeps the current page number valid even when there
    // is nothing to list.
    EXPECT_EQ(model->totalPages(), 1);
    EXPECT_TRUE(model->pagedEntries().isEmpty());
    EXPECT_EQ(model->countText(), "0 entries");
    // The entry arrives while the search is still on and does not match it, so it is counted only
    // once the search is emptied. One entry takes the singular.
    seed({{"one", now}});
    model->setSearchText("");
    EXPECT_EQ(model->countText(), "1 entry");
}

TEST_F(HistoryPageTest, DaysAreGroupedAfterPagingWithTheirTitles)
{
    QList<std::pair<QString, QDateTime>> list;
    // Each entry is a minute older than the one before, so "today 1" is the newest and "today 12"
    // the oldest of its day. With 3 from yesterday and one from March there are 16 entries, split
    // into pages of 10 and 6.
    for (int n = 1; n <= 12; ++n)
        list.append({QStringLiteral("today %1").arg(n), now.addSecs(-60 * n)});
    for (int n = 1; n <= 3; ++n)
        list.append({QStringLiteral("yesterday %1").arg(n), now.addDays(-1).addSecs(-60 * n)});
    list.append({QStringLiteral("march 3"), instant("2025-03-03T12:00:00Z")});
    seed(list);
    model->setItemsPerPage(10);

    // Writes each group of the current page as title and size, for example "Today:10".
    auto titles = [this] {
        QStringList result;
        for (const HistoryDayGroup &group : model->pagedGroupedEntries())
            result << QStringLiteral("%1:%2").arg(model->dayTitle(group.date)).arg(group.entries.size());
        return result;
    };
    EXPECT_EQ(titles(), QStringList{"Today:10"});
    model->nextPage();
    // Today's last two entries carry their header onto this page too.
    EXPECT_EQ(titles(), (QStringList{"Today:2", "Yesterday:3", "Mar 3, 2025:1"}));

    model->setSortOption(HistorySortOption::oldestFirst);
    // The new sort has also returned to page one. Its ten places go to 1 entry from March, 3 from
    // yesterday and the 6 oldest of today, which is why "today 12" leads the last group.
    EXPECT_EQ(titles(), (QStringList{"Mar 3, 2025:1", "Yesterday:3", "Today:6"}));
    EXPECT_EQ(texts(model->pagedGroupedEntries().last().entries).first(), "today 12");
}

// ---------------------------------------------------------------------------
// Search hand-off.

TEST_F(HistoryPageTest, SearchGoesToTheStoreAndEmptyingItBringsBackTheWholeHistory)
{
    QList<std::pair<QString, QDateTime>> list;
    for (int n = 1; n <= 230; ++n)
        list.append({QStringLiteral("%1 %2").arg(n % 2 ? "odd" : "even").arg(n), now.addSecs(-60 * n)});
    seed(list);
    // All 230 come back at once, so shown() is not cut to a page.
    EXPECT_EQ(shown().size(), 230);

    model->setSearchText("ODD");
    // The query reaches the store as typed, and upper case still matches the 115 texts that begin
    // with "odd".
    EXPECT_EQ(history->query(), "ODD");
    EXPECT_EQ(shown().size(), 115);

    model->setSearchText("");
    EXPECT_EQ(shown().size(), 230);

    // A search left active when the page goes does not outlive it.
    model->setSearchText("even");
    model->disappear();
    EXPECT_EQ(history->query(), "");
}

TEST_F(HistoryPageTest, ASearchWithMoreMatchesThanAPageCountsAndPagesThemAll)
{
    seedNumbered(230);
    model->setSearchText("entry");
    EXPECT_EQ(shown().size(), 230);
    EXPECT_EQ(model->countText(), "230 entries");
    // 230 entries at 25 to a page fill nine pages and leave 5 for a tenth.
    EXPECT_EQ(model->totalPages(), 10);
    EXPECT_EQ(model->showingText(), "Showing 1–25 of 230");
}

TEST_F(HistoryPageTest, FeedStatesTellNoHistoryFromNoMatch)
{
    EXPECT_EQ(model->feedState(), HistoryPageModel::FeedState::empty);
    model->setSearchText("anything");
    // An active search is enough for the filtered state, even with nothing stored at all; plain
    // "empty" needs both no entries and no filter.
    EXPECT_EQ(model->feedState(), HistoryPageModel::FeedState::filteredEmpty);
    model->clearFilters();

    seed({{"hello there", now}});
    EXPECT_EQ(model->feedState(), HistoryPageModel::FeedState::feed);
    model->setLengthFilter(HistoryLengthFilter::longText);
    EXPECT_EQ(model->feedState(), HistoryPageModel::FeedState::filteredEmpty);
    model->clearFilters();
    model->setSearchText("zebra");
    EXPECT_EQ(model->feedState(), HistoryPageModel::FeedState::filteredEmpty);
    // Clearing is not offered while a search matches nothing, although "hello there" is still
    // stored. Emptying the search makes it available again.
    EXPECT_FALSE(model->canClear());
    model->setSearchText("");
    EXPECT_TRUE(model->canClear());
}

TEST_F(HistoryPageTest, PausedSavingChangesTheTexts)
{
    EXPECT_EQ(model->headerSubtitle(),
              "Completed transcriptions stay on this computer. Search, filter, and export anytime.");
    EXPECT_EQ(model->emptyTitle(), "No Transcriptions Yet");
    EXPECT_EQ(model->emptySymbol(), "clock.arrow.circlepath");

    // The switch writes through to the settings, and the subtitle, title, symbol and detail all
    // change with it at once. Nothing is seeded, so these are the texts of an empty history.
    model->setSaveNew(false);
    EXPECT_FALSE(settings->saveTranscriptHistory());
    EXPECT_TRUE(model->isSavingPaused());
    EXPECT_EQ(model->headerSubtitle(), "Saving is paused. Existing history remains available until you delete it.");
    EXPECT_EQ(model->emptyTitle(), "History Is Paused");
    EXPECT_EQ(model->emptySymbol(), "pause.circle");
    EXPECT_EQ(model->emptyDetail(), "Turn on Save new transcriptions to begin building local history.");
}

} // namespace
