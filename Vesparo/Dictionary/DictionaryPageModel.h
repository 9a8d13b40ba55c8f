#pragma once

#include "Shell/LocalExport.h"
#include "TextProcessing/DictionaryEntry.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

class PersonalDictionaryStore;

// What a dictionary entry is, for its icon, tooltip and filter pill. A
// snippet is a snippet whatever its origin.
enum class DictionaryEntryKind { snippet, autoAdded, manual };

// The Dictionary page's behaviour without widgets: search and filter pills,
// the selection with its bulk delete, the entry composer (new, edit, save,
// cancel), the comma-separated import and the JSON export. The store is the
// only place data changes; the model holds view state only, so it must live
// as long as the main window's content (the page keeps its search, filter
// and selection across sections).
//
// Main thread only. The store must outlive the model.
class DictionaryPageModel : public QObject {
    Q_OBJECT
public:
    // The file the user picked for an import; none when cancelled.
    using ImportFilePicker = std::function<std::optional<QString>()>;

    struct FilterPill {
        QString title;
        QString tag;
        QString symbol; // empty: no symbol
    };
    static const QList<FilterPill> &filterPills();

    enum class EmptyState { none, emptyStore, noMatch };

    explicit DictionaryPageModel(PersonalDictionaryStore &store, QObject *parent = nullptr);

    PersonalDictionaryStore &store() const { return m_store; }

    static DictionaryEntryKind kindOf(const DictionaryEntry &entry);
    // The card's tooltip for the entry's kind.
    static QString tooltip(const DictionaryEntry &entry);
    // Whether the entry passes the filter tag and the search text (trimmed
    // and lower-cased here); an unknown tag passes nothing.
    static bool passes(const DictionaryEntry &entry, const QString &filterTag, const QString &searchText);
    // Whether a card shows its replacement line (it differs ignoring case).
    static bool showsReplacement(const DictionaryEntry &entry);

    // The store's entries that pass the filter and the search, in the store's order.
    const QList<DictionaryEntry> &filteredEntries() const { return m_filtered; }
    EmptyState emptyState() const;

    // Search field.
    QString search() const { return m_search; }
    void setSearch(const QString &text);
    bool isSearchOpen() const { return m_searchExpanded || !m_search.isEmpty(); }
    void openSearch();
    // Return in the field: an empty field closes.
    void submitSearch();
    void clearSearch();

    QString filter() const { return m_filter; }
    void setFilter(const QString &tag);

    // Selection.
    const QSet<QUuid> &selection() const { return m_selection; }
    bool isSelected(const QUuid &id) const { return m_selection.contains(id); }
    void toggleSelection(const QUuid &id);
    void selectShown();
    void pruneSelection();
    // "1 word selected", "N words selected".
    QString selectionText() const;

    // Pointer hover, for the card highlight.
    std::optional<QUuid> hovered() const { return m_hovered; }
    void hoverEntered(const QUuid &id);
    void hoverLeft(const QUuid &id);
    bool isHighlighted(const QUuid &id) const { return isSelected(id) || m_hovered == id; }

    // A click on a card: toggles it while anything is selected, else edits it.
    void clickCard(const DictionaryEntry &entry);
    // The context menu's Delete: no confirmation.
    void deleteEntry(const QUuid &id);

    // Bulk delete behind a confirmation.
    bool isConfirmingDelete() const { return m_confirmDelete; }
    void requestBulkDelete();
    QString deleteConfirmationTitle() const;
    void confirmBulkDelete();
    void cancelBulkDelete();

    // Composer.
    bool isComposerShown() const { return m_showingComposer; }
    std::optional<DictionaryEntry> editingEntry() const { return m_editing; }
    QString spoken() const { return m_spoken; }
    QString replacement() const { return m_replacement; }
    bool composerIsSnippet() const { return m_composerIsSnippet; }
    void setSpoken(const QString &text);
    void setReplacement(const QString &text);
    void setComposerIsSnippet(bool snippet);
    void beginNewWord();
    void beginNewSnippet();
    void beginEdit(const DictionaryEntry &entry);
    void cancelComposer();
    bool canSave() const;
    // Writes the composer's entry; the sheet closes only when it was taken.
    // An edit writes first and removes the old entry second, only when the
    // text landed on another entry, so a failed save loses nothing.
    void save();
    QString composerTitle() const;
    QString composerSubtitle() const;
    QString spokenPlaceholder() const;
    QString secondLabel() const;
    QString saveButtonTitle() const;
    // Why the last save failed; the page's line, not the sheet, says which
    // stored words cannot be read.
    QString composerError() const;
    int composerWidth() const { return m_composerIsSnippet ? 520 : 480; }

    // Reads the picked file as UTF-8 and hands it to the store. Cancelled,
    // unreadable or not UTF-8: nothing happens. Returns the lines taken.
    int importCSV(const ImportFilePicker &pickFile);
    // Saves every stored entry that can be read as "Quilvo-dictionary.json".
    bool exportDictionary(const LocalExport::Dialogs &dialogs = LocalExport::systemDialogs());

    static inline const QString exportFileName = QStringLiteral("Quilvo-dictionary.json");

signals:
    // The filtered list changed (store, search or filter).
    void entriesChanged();
    // Selection or confirmation changed.
    void selectionChanged();
    // The card under the pointer changed from `previous` to `current` (null: none).
    void hoverChanged(const QUuid &previous, const QUuid &current);
    void searchChanged();
    void filterChanged();
    void composerChanged();
    void lastErrorChanged();

private:
    void refilter();
    void setShowingComposer(bool shown);
    void resetComposerFields();

    PersonalDictionaryStore &m_store;
    QList<DictionaryEntry> m_filtered;
    QString m_spoken;
    QString m_replacement;
    bool m_composerIsSnippet = false;
    QString m_search;
    QString m_filter = QStringLiteral("all");
    QSet<QUuid> m_selection;
    bool m_confirmDelete = false;
    std::optional<DictionaryEntry> m_editing;
    bool m_showingComposer = false;
    bool m_searchExpanded = false;
    std::optional<QUuid> m_hovered;
};
