/*
 * Holds the page's state apart from any widget: the filter, the search, the selection, the hovered
 * card and the composer's fields. The entries stay in the store; this class keeps a filtered copy
 * that is rebuilt whenever the store, the filter or the search changes. Setters store the new
 * value first and emit afterwards, because listeners read the state back during the signal. The
 * composer's fields are a draft that reaches the store in save(), and a bulk delete takes two
 * steps, a request and then a confirmation or cancellation.
 */
#include "DictionaryPageModel.h"

#include "Platform/PrivateFiles.h"
#include "TextProcessing/PersonalDictionaryStore.h"
#include "TextProcessing/TextScan.h"

#include <QFile>
#include <QStringDecoder>

// The first refilter() fills the list for a store that is already loaded; its signal has no
// listener yet, so a view must read the state once by itself.
DictionaryPageModel::DictionaryPageModel(PersonalDictionaryStore &store, QObject *parent)
    : QObject(parent), m_store(store)
{
    connect(&m_store, &PersonalDictionaryStore::entriesChanged, this, &DictionaryPageModel::refilter);
    connect(&m_store, &PersonalDictionaryStore::lastErrorChanged, this, &DictionaryPageModel::lastErrorChanged);
    refilter();
}

// The tags are the strings passes() compares with, so a new pill needs a branch there or it will
// match nothing. The list is static, which keeps the returned reference valid.
const QList<DictionaryPageModel::FilterPill> &DictionaryPageModel::filterPills()
{
    static const QList<FilterPill> pills{
        {QStringLiteral("All"), QStringLiteral("all"), QString()},
        {QStringLiteral("Snippets"), QStringLiteral("snippet"), QStringLiteral("text.badge.plus")},
        {QStringLiteral("Auto-added"), QStringLiteral("auto"), QStringLiteral("sparkles")},
        {QStringLiteral("Manually-added"), QStringLiteral("manual"), QStringLiteral("pencil.line")},
    };
    return pills;
}

// Being a snippet outranks the origin: a snippet that was added automatically appears under
// Snippets, not under Auto-added.
DictionaryEntryKind DictionaryPageModel::kindOf(const DictionaryEntry &entry)
{
    if (entry.isSnippet)
        return DictionaryEntryKind::snippet;
    return entry.origin == DictionaryOrigin::automatic ? DictionaryEntryKind::autoAdded : DictionaryEntryKind::manual;
}

QString DictionaryPageModel::tooltip(const DictionaryEntry &entry)
{
    switch (kindOf(entry)) {
    case DictionaryEntryKind::snippet:
        return QStringLiteral("Voice snippet · click to edit");
    case DictionaryEntryKind::autoAdded:
        return QStringLiteral("Auto-added · click to edit");
    case DictionaryEntryKind::manual:
        break;
    }
    return QStringLiteral("Manually added · click to edit");
}

// An entry must pass both the filter and the search. An unknown tag lets nothing through.
bool DictionaryPageModel::passes(const DictionaryEntry &entry, const QString &filterTag, const QString &searchText)
{
    const DictionaryEntryKind kind = kindOf(entry);
    bool kindPasses = false;
    if (filterTag == QLatin1String("all"))
        kindPasses = true;
    else if (filterTag == QLatin1String("snippet"))
        kindPasses = kind == DictionaryEntryKind::snippet;
    else if (filterTag == QLatin1String("auto"))
        kindPasses = kind == DictionaryEntryKind::autoAdded;
    else if (filterTag == QLatin1String("manual"))
        kindPasses = kind == DictionaryEntryKind::manual;
    if (!kindPasses)
        return false;

    // Blank search text counts as no search. " Cal " becomes "cal" and finds "my calendar link" in
    // either the spoken or the written text.
    const QString query = TextScan::trimmed(searchText).toLower();
    if (query.isEmpty())
        return true;
    return entry.spoken.toLower().contains(query) || entry.replacement.toLower().contains(query);
}

// False when the two texts differ in case alone: "github" written as "GitHub" counts as the same,
// while "git hub" does not.
bool DictionaryPageModel::showsReplacement(const DictionaryEntry &entry)
{
    return entry.spoken.compare(entry.replacement, Qt::CaseInsensitive) != 0;
}

// Copies the matching entries in the store's order and replaces the old list before the signal, so
// listeners see the finished result.
void DictionaryPageModel::refilter()
{
    QList<DictionaryEntry> filtered;
    for (const DictionaryEntry &entry : m_store.entries()) {
        if (passes(entry, m_filter, m_search))
            filtered.append(entry);
    }
    m_filtered = std::move(filtered);
    emit entriesChanged();
}

DictionaryPageModel::EmptyState DictionaryPageModel::emptyState() const
{
    if (!m_filtered.isEmpty())
        return EmptyState::none;
    return m_store.entries().isEmpty() ? EmptyState::emptyStore : EmptyState::noMatch;
}

// pruneSelection() compares against the filtered list, so it has to come after refilter().
void DictionaryPageModel::setSearch(const QString &text)
{
    if (text == m_search)
        return;
    m_search = text;
    emit searchChanged();
    refilter();
    pruneSelection();
}

void DictionaryPageModel::openSearch()
{
    if (m_searchExpanded)
        return;
    m_searchExpanded = true;
    emit searchChanged();
}

// Return on an empty field folds the search away; with text in it the field stays open.
void DictionaryPageModel::submitSearch()
{
    m_searchExpanded = !m_search.isEmpty();
    emit searchChanged();
}

void DictionaryPageModel::clearSearch()
{
    // Lowered before the signal, so listeners already see the search folded. Empty text needs its
    // own signal, since setSearch() would return without one.
    m_searchExpanded = false;
    if (m_search.isEmpty()) {
        emit searchChanged();
        return;
    }
    setSearch(QString());
}

void DictionaryPageModel::setFilter(const QString &tag)
{
    if (tag == m_filter)
        return;
    m_filter = tag;
    emit filterChanged();
    refilter();
    pruneSelection();
}

void DictionaryPageModel::toggleSelection(const QUuid &id)
{
    // remove() reports whether the id was there, so one lookup decides between taking it out and
    // adding it.
    if (!m_selection.remove(id))
        m_selection.insert(id);
    emit selectionChanged();
}

// Adds to what is already selected; the set absorbs ids that were in it before.
void DictionaryPageModel::selectShown()
{
    for (const DictionaryEntry &entry : std::as_const(m_filtered))
        m_selection.insert(entry.id);
    emit selectionChanged();
}

// Drops selected entries that the new filter or search hides, so a bulk delete does not take cards
// the user can no longer see. With three selected and one still shown, one remains.
void DictionaryPageModel::pruneSelection()
{
    QSet<QUuid> shown;
    for (const DictionaryEntry &entry : std::as_const(m_filtered))
        shown.insert(entry.id);
    m_selection.intersect(shown);
    emit selectionChanged();
}

QString DictionaryPageModel::selectionText() const
{
    const qsizetype count = m_selection.size();
    return count == 1 ? QStringLiteral("1 word selected") : QStringLiteral("%1 words selected").arg(count);
}

void DictionaryPageModel::hoverEntered(const QUuid &id)
{
    const QUuid previous = m_hovered.value_or(QUuid());
    m_hovered = id;
    emit hoverChanged(previous, id);
}

// The next card's enter can come before this card's leave. After entering A, entering B and
// leaving A, the late leave is ignored and B stays hovered.
void DictionaryPageModel::hoverLeft(const QUuid &id)
{
    if (m_hovered != id)
        return;
    m_hovered.reset();
    emit hoverChanged(id, QUuid());
}

// While anything is selected, a click extends or reduces the selection; otherwise it opens the
// entry for editing.
void DictionaryPageModel::clickCard(const DictionaryEntry &entry)
{
    if (!m_selection.isEmpty())
        toggleSelection(entry.id);
    else
        beginEdit(entry);
}

void DictionaryPageModel::deleteEntry(const QUuid &id)
{
    m_store.remove(id);
    // The id must go from the selection too, or the count would include an entry that is gone.
    if (m_selection.remove(id))
        emit selectionChanged();
}

// There is no separate signal for the question; listeners of selectionChanged check the flag.
void DictionaryPageModel::requestBulkDelete()
{
    m_confirmDelete = true;
    emit selectionChanged();
}

QString DictionaryPageModel::deleteConfirmationTitle() const
{
    const qsizetype count = m_selection.size();
    return count == 1 ? QStringLiteral("Delete 1 dictionary word?")
                      : QStringLiteral("Delete %1 dictionary words?").arg(count);
}

void DictionaryPageModel::confirmBulkDelete()
{
    m_confirmDelete = false;
    m_store.remove(m_selection);
    m_selection.clear();
    emit selectionChanged();
}

// The selection is kept, so the user can adjust it and ask again.
void DictionaryPageModel::cancelBulkDelete()
{
    m_confirmDelete = false;
    emit selectionChanged();
}

// Equal text ends here without a signal, so a view that writes back what it was just told does not
// start a loop. The other composer setters do the same.
void DictionaryPageModel::setSpoken(const QString &text)
{
    if (text == m_spoken)
        return;
    m_spoken = text;
    emit composerChanged();
}

void DictionaryPageModel::setReplacement(const QString &text)
{
    if (text == m_replacement)
        return;
    m_replacement = text;
    emit composerChanged();
}

void DictionaryPageModel::setComposerIsSnippet(bool snippet)
{
    if (snippet == m_composerIsSnippet)
        return;
    m_composerIsSnippet = snippet;
    emit composerChanged();
}

// Emits even if the flag was already set, because this signal also announces the fields. Callers
// must fill them in first.
void DictionaryPageModel::setShowingComposer(bool shown)
{
    m_showingComposer = shown;
    emit composerChanged();
}

// Emits nothing and leaves m_editing alone; callers deal with both.
void DictionaryPageModel::resetComposerFields()
{
    m_spoken.clear();
    m_replacement.clear();
    m_composerIsSnippet = false;
}

void DictionaryPageModel::beginNewWord()
{
    m_editing.reset();
    resetComposerFields();
    setShowingComposer(true);
}

void DictionaryPageModel::beginNewSnippet()
{
    m_editing.reset();
    resetComposerFields();
    // Must follow the reset, which sets the switch back to a word.
    m_composerIsSnippet = true;
    setShowingComposer(true);
}

void DictionaryPageModel::beginEdit(const DictionaryEntry &entry)
{
    // A copy, so the entry being edited survives a rebuild of the filtered list.
    m_editing = entry;
    m_spoken = entry.spoken;
    m_replacement = entry.replacement;
    m_composerIsSnippet = entry.isSnippet;
    setShowingComposer(true);
}

void DictionaryPageModel::cancelComposer()
{
    resetComposerFields();
    m_editing.reset();
    setShowingComposer(false);
}

bool DictionaryPageModel::canSave() const
{
    return !TextScan::trimmed(m_spoken).isEmpty() && !TextScan::trimmed(m_replacement).isEmpty();
}

// The store matches entries by spoken text, so editing that text can write a second entry. The old
// one is then removed, after the new one is written, so a failed write loses nothing.
void DictionaryPageModel::save()
{
    if (!canSave())
        return;
    // The draft is kept on failure, and the signal lets the sheet show the store's error.
    if (!m_store.upsert(m_spoken, m_replacement, DictionaryOrigin::manual, m_composerIsSnippet)) {
        emit composerChanged();
        return;
    }
    if (m_editing) {
        // The store may have trimmed the text differently from us: look the
        // entry up the way the store matched it.
        const QString written = m_spoken.trimmed();
        // Changing "Jon" to "John" lands on an entry with another id, so "Jon" is removed.
        // Changing just the replacement lands on the same id, and nothing is removed.
        std::optional<QUuid> landed;
        for (const DictionaryEntry &entry : m_store.entries()) {
            if (entry.spoken.compare(written, Qt::CaseInsensitive) == 0) {
                landed = entry.id;
                break;
            }
        }
        if (landed != m_editing->id && !m_store.remove(m_editing->id)) {
            // Both entries exist now; the sheet stays open so Save can retry
            // the removal, and the store's error says why.
            emit composerChanged();
            return;
        }
    }
    m_editing.reset();
    resetComposerFields();
    setShowingComposer(false);
}

QString DictionaryPageModel::composerTitle() const
{
    if (m_editing)
        return m_composerIsSnippet ? QStringLiteral("Edit snippet") : QStringLiteral("Edit word");
    return m_composerIsSnippet ? QStringLiteral("New snippet") : QStringLiteral("New word");
}

QString DictionaryPageModel::composerSubtitle() const
{
    return m_composerIsSnippet
               ? QStringLiteral("Say the cue alone (or “insert …” / “paste …”) and Quilvo pastes the saved block exactly.")
               : QStringLiteral("When you say the phrase on the left, Quilvo writes the text on the right — even inside a "
                                "longer sentence.");
}

QString DictionaryPageModel::spokenPlaceholder() const
{
    return m_composerIsSnippet ? QStringLiteral("Cue, e.g. my calendar link") : QStringLiteral("Spoken phrase");
}

QString DictionaryPageModel::secondLabel() const
{
    return m_composerIsSnippet ? QStringLiteral("Paste this") : QStringLiteral("Type this");
}

QString DictionaryPageModel::saveButtonTitle() const
{
    return m_editing ? QStringLiteral("Save") : QStringLiteral("Add");
}

// The notice about an unreadable store does not concern the entry being typed, so it is left out
// here; any other error passes through.
QString DictionaryPageModel::composerError() const
{
    const QString error = m_store.lastError();
    return error == m_store.unreadableNotice() ? QString() : error;
}

// Returns 0 when there is no picker, no choice, an unreadable file or invalid UTF-8; the store is
// not touched in these cases.
int DictionaryPageModel::importCSV(const ImportFilePicker &pickFile)
{
    const std::optional<QString> path = pickFile ? pickFile() : std::nullopt;
    if (!path || path->isEmpty())
        return 0;
    // A chosen FIFO or device must not freeze the window; a real list of
    // replacements is far below the limit.
    QByteArray bytes;
    if (PrivateFiles::readAll(*path, bytes, 16LL * 1024 * 1024) != 0)
        return 0;
    // Stateless makes a character cut off at the end of the file an error instead of something
    // held back for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding happens in this assignment to QString, so hasError() means something only
    // afterwards.
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return 0;
    return m_store.importCSV(text);
}

// The callback writes to whatever path it is given; choosing that path is left to saveItems() and
// the dialogs.
bool DictionaryPageModel::exportDictionary(const LocalExport::Dialogs &dialogs)
{
    return LocalExport::saveItems(exportFileName, [this](const QString &path) { return m_store.exportTo(path); },
                                  dialogs);
}
