#pragma once

#include "History/HistoryOptions.h"
#include "Shell/LocalExport.h"
#include "Stores/TranscriptHistoryEntry.h"
#include "Stores/UserCalendar.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

class AppSettings;
class HistoryTakePlayer;
class PersonalDictionaryStore;
class TranscriptHistoryStore;

// One day of the feed: its first instant, its local date and its entries.
struct HistoryDayGroup {
    QDateTime date;
    QDate day;
    QList<TranscriptHistoryEntry> entries;
};

// The History page's behaviour without widgets: the search hand-off to the
// store, the date and length filters, the six sort orders, the pages, the
// card actions (play, correct, note, copy, delete), the correction sheet's
// save, the export and the clearing behind a confirmation. Everything shown
// is derived from the store's published list and recomputed once per
// publish or option change.
//
// Main thread only. The stores, the settings and the player must outlive
// the model. The model is made afresh each time the page is shown.
class HistoryPageModel : public QObject {
    Q_OBJECT
public:
    using CreateNote = std::function<void(const TranscriptHistoryEntry &)>;
    using Clock = std::function<QDateTime()>;

    enum class FeedState { empty, filteredEmpty, feed };

    static constexpr int pageSizes[] = {10, 25, 50, 100};
    static inline const QString exportFileName = QStringLiteral("Quilvo-history.json");

    HistoryPageModel(TranscriptHistoryStore &history, PersonalDictionaryStore &dictionary, AppSettings &settings,
                     HistoryTakePlayer &player, CreateNote onCreateNote, QObject *parent = nullptr);

    // Tests fix the time, the calendar and the locale; by default the
    // current time, the user's calendar (read at each use) and the system
    // locale.
    void setClock(Clock clock);
    void setCalendar(std::optional<UserCalendar> calendar);
    void setLocale(const QLocale &locale) { m_locale = locale; }

    TranscriptHistoryStore &history() const { return m_history; }
    AppSettings &settings() const { return m_settings; }
    HistoryTakePlayer &player() const { return m_player; }

    // The page became visible: the whole history is loaded, or the matches
    // of a search the field still holds. Hidden: playback stops and a search
    // left in the store is dropped, so other pages see the whole history
    // again. A window minimised is not a page hidden.
    void appear();
    void disappear();

    // Options; every change returns to page 1.
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    HistorySortOption sortOption() const { return m_sortOption; }
    void setSortOption(HistorySortOption option);
    HistoryDateFilter dateFilter() const { return m_dateFilter; }
    void setDateFilter(HistoryDateFilter filter);
    HistoryLengthFilter lengthFilter() const { return m_lengthFilter; }
    void setLengthFilter(HistoryLengthFilter filter);
    int itemsPerPage() const { return m_itemsPerPage; }
    // Only the offered page sizes are taken.
    void setItemsPerPage(int size);
    bool hasActiveFilters() const;
    void clearFilters();

    // The loaded entries after filters and sort.
    const QList<TranscriptHistoryEntry> &filteredAndSortedEntries() const { return m_filtered; }
    FeedState feedState() const;
    bool isDateSorted() const;

    // Pages.
    int currentPage() const { return m_currentPage; }
    int totalPages() const;
    int shownPage() const;
    int startIndex() const;
    QList<TranscriptHistoryEntry> pagedEntries() const;
    QList<HistoryDayGroup> pagedGroupedEntries() const;
    bool canGoBack() const { return shownPage() >= 2; }
    bool canGoForward() const { return m_currentPage < totalPages(); }
    void firstPage();
    void previousPage();
    void nextPage();
    void lastPage();
    QString countText() const;
    QString showingText() const;
    QString pageLabel() const;

    // Texts that follow the save setting.
    QString headerSubtitle() const;
    bool isSavingPaused() const;
    QString emptyTitle() const;
    QString emptySymbol() const;
    QString emptyDetail() const;

    // A card's time of day and a day header ("Today", "Yesterday", a date).
    QString timeText(const QDateTime &createdAt) const;
    QString dayTitle(const QDateTime &dayStart) const;

    // Words: maximal runs of non-white-space characters.
    static int wordCount(const QString &text);

    // Card actions.
    bool hasAudio(const QUuid &id) const;
    bool isPlaying(const QUuid &id) const;
    void togglePlay(const QUuid &id);
    void createNote(const TranscriptHistoryEntry &entry);
    // The entry's text as the clipboard's only content (plain text).
    void copy(const TranscriptHistoryEntry &entry);
    // No confirmation; a playing entry stops first.
    void deleteEntry(const QUuid &id);

    // Correction sheet. Learning is read when the sheet opens (for its note)
    // and again when the correction is saved.
    std::optional<TranscriptHistoryEntry> correctingEntry() const { return m_correcting; }
    bool correctionHasAudio() const { return m_correctionHasAudio; }
    QStringList correctionAudioURLs() const { return m_correctionAudioURLs; }
    bool correctionLearns() const { return m_correctionLearns; }
    // The store's message when a save failed; the sheet then stays open.
    QString correctionError() const { return m_correctionError; }
    void beginCorrection(const TranscriptHistoryEntry &entry);
    static bool canSaveCorrection(const QString &draft);
    void saveCorrection(const QString &draft);
    void cancelCorrection();

    // Toolbar.
    bool saveNew() const;
    void setSaveNew(bool on);
    bool exportHistory(const LocalExport::Dialogs &dialogs = LocalExport::systemDialogs());
    bool canClear() const;
    bool isConfirmingClear() const { return m_confirmingClear; }
    void requestClear();
    void confirmClear();
    void cancelClear();

signals:
    // The filtered list, the page or an option changed.
    void listChanged();
    void optionsChanged();
    void correctionChanged();
    void clearConfirmationChanged();
    // Save setting, error text or playing entry.
    void statusChanged();

private:
    void recompute();
    void returnToFirstPage();
    QDateTime now() const;
    UserCalendar calendar() const;

    TranscriptHistoryStore &m_history;
    PersonalDictionaryStore &m_dictionary;
    AppSettings &m_settings;
    HistoryTakePlayer &m_player;
    CreateNote m_onCreateNote;
    Clock m_clock;
    std::optional<UserCalendar> m_calendar;
    QLocale m_locale = QLocale::system();

    QString m_searchText;
    bool m_confirmingClear = false;
    HistorySortOption m_sortOption = HistorySortOption::newestFirst;
    HistoryDateFilter m_dateFilter = HistoryDateFilter::all;
    HistoryLengthFilter m_lengthFilter = HistoryLengthFilter::all;
    int m_itemsPerPage = 25;
    int m_currentPage = 1;
    std::optional<TranscriptHistoryEntry> m_correcting;
    bool m_correctionHasAudio = false;
    QStringList m_correctionAudioURLs;
    bool m_correctionLearns = false;
    QString m_correctionError;

    QList<TranscriptHistoryEntry> m_filtered;
};
