/*
 * Turns the history store's loaded takes into the filtered, sorted and paged entries a view reads,
 * and carries out the actions on them. A store publish or an option setter leads to recompute(),
 * which rebuilds m_filtered, pulls the page number into range and emits listChanged(); the paging
 * getters then slice that result. Search is the one filter done by the store, so its matches come
 * back through the store's publish signal. Setters store their option and page before they
 * recompute or search, because recompute() reads those members. Deleting, correcting and clearing
 * stop the affected playback before the store is changed.
 */
#include "HistoryPageModel.h"

#include "Audio/HistoryTakePlayer.h"
#include "Localization/LocalizedStrings.h"
#include "Platform/LocaleDates.h"
#include "Settings/AppSettings.h"
#include "Stores/TranscriptHistoryStore.h"
#include "TextProcessing/PersonalDictionaryStore.h"
#include "TextProcessing/TextScan.h"

#include <QClipboard>
#include <QCollator>
#include <QGuiApplication>
#include <QMimeData>

#include <algorithm>
#include <numeric>
#include <vector>

HistoryPageModel::HistoryPageModel(TranscriptHistoryStore &history, PersonalDictionaryStore &dictionary,
                                   AppSettings &settings, HistoryTakePlayer &player, CreateNote onCreateNote,
                                   QObject *parent)
    : QObject(parent), m_history(history), m_dictionary(dictionary), m_settings(settings), m_player(player),
      m_onCreateNote(std::move(onCreateNote))
{
    // The search setter relies on this connection for its new list, as it does not call
    // recompute() itself.
    connect(&m_history, &TranscriptHistoryStore::entriesChanged, this, &HistoryPageModel::recompute);
    connect(&m_history, &TranscriptHistoryStore::lastErrorChanged, this, &HistoryPageModel::statusChanged);
    // Playback, the store's error and the save setting change no entry, so they skip the costlier
    // recompute and only ask for a status refresh.
    connect(&m_player, &HistoryTakePlayer::playingIDChanged, this, &HistoryPageModel::statusChanged);
    connect(&m_settings, &AppSettings::saveTranscriptHistoryChanged, this, &HistoryPageModel::statusChanged);
    // Takes in entries the store already holds, for which no signal will come.
    recompute();
}

void HistoryPageModel::setClock(Clock clock)
{
    m_clock = std::move(clock);
    // The date filters depend on the present moment, so a new clock can change which entries pass.
    // An empty clock falls back to the system time in now().
    recompute();
}

void HistoryPageModel::setCalendar(std::optional<UserCalendar> calendar)
{
    // Passing nullopt goes back to the user's current calendar, read afresh at each use.
    m_calendar = std::move(calendar);
    recompute();
}

QDateTime HistoryPageModel::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

UserCalendar HistoryPageModel::calendar() const
{
    return m_calendar ? *m_calendar : UserCalendar::current();
}

void HistoryPageModel::appear()
{
    // Shown again after going away, the page keeps its search field: the
    // list is the one the field asks for.
    if (TextScan::trimmed(m_searchText).isEmpty()) {
        // A field of blanks counts as no search here, just as in feedState().
        m_history.loadAll();
        return;
    }
    m_history.search(m_searchText);
    if (m_history.hasMore())
        m_history.loadAll();
}

void HistoryPageModel::disappear()
{
    // The search text itself stays in m_searchText, so appear() can run the same search again;
    // only the store's query is dropped.
    m_player.stop();
    if (!m_history.query().isEmpty())
        m_history.search(QString());
}

// --- Options ---------------------------------------------------------------

void HistoryPageModel::returnToFirstPage()
{
    // Must come before recompute(), which only clamps the page and would otherwise keep page 3
    // whenever the new list still has three pages.
    m_currentPage = 1;
    emit optionsChanged();
    recompute();
}

void HistoryPageModel::setSearchText(const QString &text)
{
    // Setting the same text again must neither query the store nor throw the reader back to page
    // 1.
    if (text == m_searchText)
        return;
    m_searchText = text;
    // Set ahead of the search, so that a recompute set off by the store's publish already works
    // with page 1.
    m_currentPage = 1;
    // The store's new list is recomputed when it is published.
    m_history.search(text);
    // The store loads a page of matches at first; the count and the pages
    // must not pass a part off as all of them.
    if (m_history.hasMore())
        m_history.loadAll();
    emit optionsChanged();
    // Nothing in this method rebuilds the list, so the change of page is announced here in its own
    // right.
    emit listChanged();
}

void HistoryPageModel::setSortOption(HistorySortOption option)
{
    if (option == m_sortOption)
        return;
    m_sortOption = option;
    returnToFirstPage();
}

void HistoryPageModel::setDateFilter(HistoryDateFilter filter)
{
    if (filter == m_dateFilter)
        return;
    m_dateFilter = filter;
    returnToFirstPage();
}

void HistoryPageModel::setLengthFilter(HistoryLengthFilter filter)
{
    if (filter == m_lengthFilter)
        return;
    m_lengthFilter = filter;
    returnToFirstPage();
}

void HistoryPageModel::setItemsPerPage(int size)
{
    // A size outside pageSizes, such as 30, is ignored. This also keeps m_itemsPerPage above zero,
    // which the division in totalPages() needs.
    if (size == m_itemsPerPage || std::find(std::begin(pageSizes), std::end(pageSizes), size) == std::end(pageSizes))
        return;
    m_itemsPerPage = size;
    returnToFirstPage();
}

bool HistoryPageModel::hasActiveFilters() const
{
    // A sort order other than newest first counts as active too, since clearFilters() resets it
    // along with the rest. The page size is in neither.
    return m_dateFilter != HistoryDateFilter::all || m_lengthFilter != HistoryLengthFilter::all
        || m_sortOption != HistorySortOption::newestFirst || !m_searchText.isEmpty();
}

void HistoryPageModel::clearFilters()
{
    // The options go back to their defaults before the search is dropped, so a recompute during
    // the store's publish does not apply the old filters.
    m_dateFilter = HistoryDateFilter::all;
    m_lengthFilter = HistoryLengthFilter::all;
    m_sortOption = HistorySortOption::newestFirst;
    if (!m_searchText.isEmpty()) {
        m_searchText.clear();
        m_history.search(QString());
        m_history.loadAll();
    }
    returnToFirstPage();
}

// --- Filtering and sorting -------------------------------------------------

namespace {

// The bounds leave no gap: 9 words are short, 10 and 50 are both medium, 51 are long.
bool passesLength(HistoryLengthFilter filter, int words)
{
    switch (filter) {
    case HistoryLengthFilter::all:
        return true;
    case HistoryLengthFilter::shortText:
        return words < 10;
    case HistoryLengthFilter::mediumText:
        return words >= 10 && words <= 50;
    case HistoryLengthFilter::longText:
        return words > 50;
    }
    return true;
}

} // namespace

// Rebuilds m_filtered from scratch in three steps: filter by date and length, sort a list of
// positions by precomputed keys, then copy the entries out in that order.
void HistoryPageModel::recompute()
{
    const QList<TranscriptHistoryEntry> loaded = m_history.entries();
    QList<TranscriptHistoryEntry> kept;
    kept.reserve(loaded.size());

    const UserCalendar cal = calendar();
    // Calendar and time are read once, so all entries are judged against the same moment even if
    // midnight passes during the loop.
    const QDateTime moment = now();
    UserCalendar::DateReader reader = cal.dateReader();
    const QDate today = cal.localDate(moment);
    std::optional<QDateTime> cutoff;
    bool filterByDate = m_dateFilter != HistoryDateFilter::all;
    if (m_dateFilter == HistoryDateFilter::last7Days || m_dateFilter == HistoryDateFilter::last30Days) {
        cutoff = cal.addingDays(moment, m_dateFilter == HistoryDateFilter::last7Days ? -7 : -30);
        // If the calendar yields no cutoff, the date filter is skipped and the entries pass. This
        // is also what makes the dereference of cutoff in the loop valid.
        filterByDate = cutoff.has_value();
    }

    for (const TranscriptHistoryEntry &entry : loaded) {
        if (filterByDate) {
            bool keep = true;
            switch (m_dateFilter) {
            case HistoryDateFilter::all:
                break;
            case HistoryDateFilter::today:
                // Compares calendar days in the user's zone, not a span of 24 hours: at 00:10, an
                // entry from 23:50 is already yesterday's.
                keep = reader.localDate(entry.createdAt) == today;
                break;
            case HistoryDateFilter::yesterday:
                keep = reader.localDate(entry.createdAt) == today.addDays(-1);
                break;
            case HistoryDateFilter::last7Days:
            case HistoryDateFilter::last30Days:
                // Only a lower bound: an entry made exactly at the cutoff stays, and so does one
                // stamped later than now.
                keep = entry.createdAt >= *cutoff;
                break;
            }
            if (!keep)
                continue;
        }
        if (!passesLength(m_lengthFilter, wordCount(entry.text)))
            continue;
        kept.append(entry);
    }

    // Keys are computed once per entry; the sort is stable, so equal keys
    // keep the store's order.
    std::vector<qsizetype> order(static_cast<std::size_t>(kept.size()));
    // The positions are sorted instead of the entries, so kept and keys stay aligned under the
    // same index. Dates 5, 9, 7 sorted newest first give the order 1, 2, 0.
    std::iota(order.begin(), order.end(), 0);
    switch (m_sortOption) {
    case HistorySortOption::newestFirst:
    case HistorySortOption::oldestFirst: {
        const bool newest = m_sortOption == HistorySortOption::newestFirst;
        std::vector<qint64> keys;
        keys.reserve(order.size());
        for (const TranscriptHistoryEntry &entry : std::as_const(kept))
            keys.push_back(entry.createdAt.toMSecsSinceEpoch());
        std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
            // The comparison is flipped, rather than the sorted result reversed, so that ties keep
            // the store's order in both directions. It must stay strict, as std::stable_sort
            // requires.
            return newest ? keys[a] > keys[b] : keys[a] < keys[b];
        });
        break;
    }
    case HistorySortOption::alphaAscending:
    case HistorySortOption::alphaDescending: {
        const bool ascending = m_sortOption == HistorySortOption::alphaAscending;
        // Orders by the rules of m_locale with case ignored, so "apple" and "Apple" are not split
        // apart by their capitals. setLocale() does not recompute, so a new locale shows in the
        // order from the next recompute on.
        QCollator collator(m_locale);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        std::vector<QCollatorSortKey> keys;
        keys.reserve(order.size());
        for (const TranscriptHistoryEntry &entry : std::as_const(kept))
            keys.push_back(collator.sortKey(entry.text));
        std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
            const int compared = keys[a].compare(keys[b]);
            return ascending ? compared < 0 : compared > 0;
        });
        break;
    }
    case HistorySortOption::longestFirst:
    case HistorySortOption::shortestFirst: {
        const bool longest = m_sortOption == HistorySortOption::longestFirst;
        std::vector<qsizetype> keys;
        keys.reserve(order.size());
        // Length here means user-visible characters, while the length filter counts words; an
        // entry of few but long words can rank above one with more words.
        for (const TranscriptHistoryEntry &entry : std::as_const(kept))
            keys.push_back(TextScan::graphemeCount(entry.text));
        std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
            return longest ? keys[a] > keys[b] : keys[a] < keys[b];
        });
        break;
    }
    }

    QList<TranscriptHistoryEntry> sorted;
    sorted.reserve(kept.size());
    for (qsizetype index : order)
        sorted.append(kept[index]);
    m_filtered = std::move(sorted);
    // A page beyond the end (after deletions or a smaller list) shows as the
    // last one and its number follows.
    m_currentPage = std::clamp(m_currentPage, 1, totalPages());
    // Sent once the list and the page agree, so a slot may call any of the paging getters.
    emit listChanged();
}

HistoryPageModel::FeedState HistoryPageModel::feedState() const
{
    // The store's list holds only matches while a search is active, so its being empty does not
    // yet prove that there is no history.
    if (m_history.entries().isEmpty()) {
        // A search that matches nothing is a filter result, not an empty history.
        return TextScan::trimmed(m_searchText).isEmpty() ? FeedState::empty : FeedState::filteredEmpty;
    }
    return m_filtered.isEmpty() ? FeedState::filteredEmpty : FeedState::feed;
}

bool HistoryPageModel::isDateSorted() const
{
    return m_sortOption == HistorySortOption::newestFirst || m_sortOption == HistorySortOption::oldestFirst;
}

// --- Pages -----------------------------------------------------------------

int HistoryPageModel::totalPages() const
{
    const qsizetype count = m_filtered.size();
    // Division rounded up: at 25 per page, 50 entries give 74 / 25 = 2 pages and 51 give 75 / 25 =
    // 3. No entries still make one page, so the clamp in recompute() has a valid upper bound.
    return std::max<int>(1, int((count + m_itemsPerPage - 1) / m_itemsPerPage));
}

int HistoryPageModel::shownPage() const
{
    return std::min(std::max(m_currentPage, 1), totalPages());
}

int HistoryPageModel::startIndex() const
{
    // Zero-based position in m_filtered: page 3 at 25 per page starts at 50.
    return (shownPage() - 1) * m_itemsPerPage;
}

QList<TranscriptHistoryEntry> HistoryPageModel::pagedEntries() const
{
    const qsizetype count = m_filtered.size();
    const qsizetype start = startIndex();
    if (start >= count)
        return {};
    // The end is capped for a short last page: with 60 entries, page 3 starts at 50 and takes
    // min(60, 75) - 50 = 10.
    return m_filtered.mid(start, std::min<qsizetype>(count, start + m_itemsPerPage) - start);
}

// Groups only the entries of the shown page, so a day that straddles a page break gets a group on
// both pages, each with its own part.
QList<HistoryDayGroup> HistoryPageModel::pagedGroupedEntries() const
{
    const UserCalendar cal = calendar();
    UserCalendar::DateReader reader = cal.dateReader();
    QList<HistoryDayGroup> groups;
    for (const TranscriptHistoryEntry &entry : pagedEntries()) {
        const QDate day = reader.localDate(entry.createdAt);
        // Searches all groups so far, not just the last one: sorted by text or length, entries of
        // one day need not be neighbours.
        auto found = std::find_if(groups.begin(), groups.end(), [&](const HistoryDayGroup &g) { return g.day == day; });
        if (found == groups.end()) {
            groups.append(HistoryDayGroup{cal.startOfDay(day), day, {}});
            found = groups.end() - 1;
        }
        // Appending keeps the page's sort order within each day.
        found->entries.append(entry);
    }
    const bool oldestFirst = m_sortOption == HistorySortOption::oldestFirst;
    std::stable_sort(groups.begin(), groups.end(), [oldestFirst](const HistoryDayGroup &a, const HistoryDayGroup &b) {
        // Days run upwards only for oldest first; the text and length orders also put the newest
        // day on top.
        return oldestFirst ? a.day < b.day : a.day > b.day;
    });
    return groups;
}

void HistoryPageModel::firstPage()
{
    // Turning pages leaves m_filtered as it is, so the page methods signal directly instead of
    // recomputing.
    m_currentPage = 1;
    emit listChanged();
}

void HistoryPageModel::previousPage()
{
    if (m_currentPage > 1)
        --m_currentPage;
    emit listChanged();
}

void HistoryPageModel::nextPage()
{
    if (m_currentPage < totalPages())
        ++m_currentPage;
    emit listChanged();
}

void HistoryPageModel::lastPage()
{
    m_currentPage = totalPages();
    emit listChanged();
}

QString HistoryPageModel::countText() const
{
    const qsizetype count = m_filtered.size();
    // Beyond what the store loads at all, say that more exist.
    const QString more = m_history.hasMore() ? QStringLiteral("+") : QString();
    // The singular is used only for an exact count of one: "1 entry", but "1+ entries" when the
    // store has more, and "0 entries".
    return QStringLiteral("%1%2 %3").arg(count).arg(more, count == 1 && more.isEmpty() ? QStringLiteral("entry")
                                                                                      : QStringLiteral("entries"));
}

QString HistoryPageModel::showingText() const
{
    const qsizetype count = m_filtered.size();
    const qsizetype start = startIndex();
    // The first number is made one-based, and the second is capped by the count: the last page of
    // 60 entries at 25 reads "Showing 51–60 of 60".
    return QStringLiteral("Showing %1–%2 of %3").arg(start + 1).arg(std::min<qsizetype>(start + m_itemsPerPage, count)).arg(count);
}

QString HistoryPageModel::pageLabel() const
{
    return QStringLiteral("Page %1 of %2").arg(shownPage()).arg(totalPages());
}

// --- Texts -----------------------------------------------------------------

bool HistoryPageModel::isSavingPaused() const
{
    return !m_settings.saveTranscriptHistory();
}

QString HistoryPageModel::headerSubtitle() const
{
    return isSavingPaused()
               ? QStringLiteral("Saving is paused. Existing history remains available until you delete it.")
               : LocalizedStrings::linuxWording(
                     QStringLiteral("Completed transcriptions stay on this Mac. Search, filter, and export anytime."));
}

QString HistoryPageModel::emptyTitle() const
{
    return isSavingPaused() ? QStringLiteral("History Is Paused") : QStringLiteral("No Transcriptions Yet");
}

QString HistoryPageModel::emptySymbol() const
{
    return isSavingPaused() ? QStringLiteral("pause.circle") : QStringLiteral("clock.arrow.circlepath");
}

QString HistoryPageModel::emptyDetail() const
{
    return isSavingPaused() ? QStringLiteral("Turn on Save new transcriptions to begin building local history.")
                            : QStringLiteral("Completed transcriptions will appear here automatically.");
}

QString HistoryPageModel::timeText(const QDateTime &createdAt) const
{
    // The zone is converted before the time of day is taken: 23:30 UTC reads as 00:30 for a user
    // one hour ahead.
    return LocaleDates::shortTime(createdAt.toTimeZone(calendar().timeZone()).time(), m_locale);
}

QString HistoryPageModel::dayTitle(const QDateTime &dayStart) const
{
    const UserCalendar cal = calendar();
    const QDate day = cal.localDate(dayStart);
    // Uses the same clock and calendar as the date filters, so the "Today" header and the today
    // filter agree on the day.
    const QDate today = cal.localDate(now());
    if (day == today)
        return QStringLiteral("Today");
    if (day == today.addDays(-1))
        return QStringLiteral("Yesterday");
    return LocaleDates::mediumDate(day, m_locale);
}

int HistoryPageModel::wordCount(const QString &text)
{
    return int(TextScan::wordCount(text));
}

// --- Card actions ----------------------------------------------------------

bool HistoryPageModel::hasAudio(const QUuid &id) const
{
    return m_history.hasAudio(id);
}

bool HistoryPageModel::isPlaying(const QUuid &id) const
{
    return m_player.isPlaying(id);
}

void HistoryPageModel::togglePlay(const QUuid &id)
{
    m_player.toggle(id, m_history.audioURLs(id));
}

void HistoryPageModel::createNote(const TranscriptHistoryEntry &entry)
{
    // Calling an empty std::function throws, so a model built without a handler ignores the
    // action.
    if (m_onCreateNote)
        m_onCreateNote(entry);
}

void HistoryPageModel::copy(const TranscriptHistoryEntry &entry)
{
    auto *data = new QMimeData;
    data->setText(entry.text);
    // The clipboard takes ownership of data, so it must not be deleted here.
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

void HistoryPageModel::deleteEntry(const QUuid &id)
{
    // Only this entry's own playback is stopped, and before its removal; another take goes on
    // playing. The list follows through the store's signal.
    if (m_player.isPlaying(id))
        m_player.stop();
    m_history.remove(id);
}

// --- Correction ------------------------------------------------------------

void HistoryPageModel::beginCorrection(const TranscriptHistoryEntry &entry)
{
    // Keeps a copy of the entry, so the open sheet does not depend on the list, which may be
    // rebuilt meanwhile.
    m_correcting = entry;
    m_correctionHasAudio = m_history.hasAudio(entry.id);
    m_correctionAudioURLs = m_history.audioURLs(entry.id);
    m_correctionLearns = m_settings.voiceBrainLearning();
    m_correctionError.clear();
    emit correctionChanged();
}

bool HistoryPageModel::canSaveCorrection(const QString &draft)
{
    return !TextScan::trimmed(draft).isEmpty();
}

void HistoryPageModel::saveCorrection(const QString &draft)
{
    if (!m_correcting || !canSaveCorrection(draft))
        return;
    m_player.stop();
    const bool saved = m_history.applyCorrection(m_correcting->id, draft, m_dictionary, m_settings.voiceBrainLearning());
    // The sheet stays open only if the store also gives an error text; false without one closes it
    // like a success. On an error m_correcting stays set, so saving can be tried again.
    if (!saved && !m_history.lastError().isEmpty()) {
        // The draft must not vanish with a write that failed.
        m_correctionError = m_history.lastError();
        emit correctionChanged();
        return;
    }
    m_correcting.reset();
    m_correctionError.clear();
    emit correctionChanged();
}

void HistoryPageModel::cancelCorrection()
{
    m_player.stop();
    m_correcting.reset();
    m_correctionError.clear();
    emit correctionChanged();
}

// --- Toolbar ---------------------------------------------------------------

bool HistoryPageModel::saveNew() const
{
    return m_settings.saveTranscriptHistory();
}

void HistoryPageModel::setSaveNew(bool on)
{
    // No signal is sent here: the setting's own change signal is wired to statusChanged() in the
    // constructor.
    m_settings.setSaveTranscriptHistory(on);
}

bool HistoryPageModel::exportHistory(const LocalExport::Dialogs &dialogs)
{
    // The store is given just the path, so the page's date and length filters and its sort order
    // play no part in the export.
    return LocalExport::saveItems(exportFileName, [this](const QString &path) { return m_history.exportTo(path); },
                                  dialogs);
}

bool HistoryPageModel::canClear() const
{
    // Asks the store's list, not m_filtered, so date or length filters that hide everything do not
    // block clearing.
    return !m_history.entries().isEmpty();
}

void HistoryPageModel::requestClear()
{
    if (!canClear())
        return;
    m_confirmingClear = true;
    emit clearConfirmationChanged();
}

void HistoryPageModel::confirmClear()
{
    // The question is withdrawn before the store is emptied, so listeners see it closed by the
    // time the list changes. Call this only once the user has agreed, as it does not ask again.
    m_confirmingClear = false;
    emit clearConfirmationChanged();
    m_player.stop();
    m_history.clear();
}

void HistoryPageModel::cancelClear()
{
    m_confirmingClear = false;
    emit clearConfirmationChanged();
}
