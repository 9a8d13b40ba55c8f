#include "NotesPageModel.h"

#include "Coordinator/DictationCoordinator.h"
#include "Platform/LocaleDates.h"
#include "Settings/AppSettings.h"
#include "Stores/NoteStore.h"
#include "TextProcessing/TextScan.h"
#include "TextProcessing/VoiceMemoFormatter.h"

#include <QFile>
#include <QPointer>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace {

// Every page model alive, so a voice memo's text can find the page now
// editing its note. Main thread only.
std::vector<NotesPageModel *> &livePages()
{
    static std::vector<NotesPageModel *> pages;
    return pages;
}

} // namespace

NotesPageModel::NotesPageModel(NoteStore &noteStore, DictationCoordinator &coordinator, AppSettings &settings,
                               NotesScheduler *scheduler, QObject *parent)
    : QObject(parent)
    , m_store(noteStore)
    , m_coordinator(coordinator)
    , m_settings(settings)
    , m_ownScheduler(scheduler ? nullptr : std::make_unique<QtNotesScheduler>())
    , m_scheduler(scheduler ? scheduler : m_ownScheduler.get())
{
    connect(&m_store, &NoteStore::notesChanged, this, &NotesPageModel::listChanged);
    connect(&m_store, &NoteStore::totalCountChanged, this, &NotesPageModel::listChanged);
    connect(&m_store, &NoteStore::lastErrorChanged, this, &NotesPageModel::listChanged);
    connect(&m_store, &NoteStore::hasUnsavedChangesChanged, this, &NotesPageModel::listChanged);
    connect(&m_coordinator, &DictationCoordinator::statusChanged, this, &NotesPageModel::voiceMemoChanged);
    connect(&m_coordinator, &DictationCoordinator::isRecordingNoteChanged, this, &NotesPageModel::voiceMemoChanged);
    connect(&m_settings, &AppSettings::pauseMediaWhileRecordingChanged, this, &NotesPageModel::voiceMemoChanged);
    connect(&m_coordinator, &DictationCoordinator::audioLevelChanged, this, &NotesPageModel::meterChanged);
    connect(&m_coordinator, &DictationCoordinator::recordingDurationChanged, this, &NotesPageModel::meterChanged);
    connect(&m_store, &NoteStore::notesChanged, this, &NotesPageModel::followStore);
    livePages().push_back(this);
}

NotesPageModel::~NotesPageModel()
{
    std::erase(livePages(), this);
    // A page torn down without being hidden first still writes its draft.
    if (m_saveTask)
        flushDraft(m_selected);
}

// Page events.

void NotesPageModel::pageShown()
{
    // A search another page left in the store would hide notes behind an
    // empty field.
    if (m_store.query() != m_searchText)
        m_store.search(m_searchText);
    if (m_selected)
        return;
    const QList<NoteEntry> notes = m_store.notes();
    if (!notes.isEmpty())
        setSelectedNoteID(notes.first().id);
    loadDraft(m_selected);
}

void NotesPageModel::pageHidden()
{
    flushDraft(m_selected);
    if (!m_store.query().isEmpty())
        m_store.search(QString());
}

// Selection and the draft.

void NotesPageModel::setSelectedNoteID(const std::optional<QUuid> &id)
{
    if (m_selected == id)
        return;
    const std::optional<QUuid> old = m_selected;
    m_selected = id;
    emit selectedNoteIDChanged();
    flushDraft(old);
    loadDraft(m_selected);
}

std::optional<NoteEntry> NotesPageModel::currentNote() const
{
    if (!m_selected)
        return std::nullopt;
    for (const NoteEntry &note : m_store.notes()) {
        if (note.id == *m_selected)
            return note;
    }
    return std::nullopt;
}

void NotesPageModel::setDraftTitle(const QString &title)
{
    if (m_draftTitle == title)
        return;
    m_draftTitle = title;
    emit draftTitleChanged(m_draftTitle);
    scheduleSave();
}

void NotesPageModel::setDraftBody(const QString &body)
{
    if (m_draftBody == body)
        return;
    m_draftBody = body;
    emit draftBodyChanged(m_draftBody);
    scheduleSave();
}

void NotesPageModel::setLoading(bool loading)
{
    m_isLoadingDraft = loading;
}

void NotesPageModel::loadDraft(const std::optional<QUuid> &id)
{
    cancelSave();
    setLoading(true);
    // The unsaved copy first, so a note a search hides keeps its text.
    const std::optional<NoteEntry> note = id ? m_store.note(*id) : std::nullopt;
    setDraftTitle(note ? note->title : QString());
    setDraftBody(note ? note->body : QString());
    m_syncedDraft = {m_draftTitle, m_draftBody};
    m_syncedStored = note ? std::optional<NoteText>(NoteText{note->title, note->body}) : std::nullopt;
    setIsSaved(!id || !m_store.pendingNotes().contains(*id));
    // The buffers' change handlers of this turn see the load and stage nothing.
    QPointer<NotesPageModel> self(this);
    m_scheduler->post([self] {
        if (self)
            self->setLoading(false);
    });
}

void NotesPageModel::flushDraft(const std::optional<QUuid> &id)
{
    cancelSave();
    if (!id || m_isLoadingDraft)
        return;
    // An unedited draft holds nothing of the user's: writing it would put
    // back text that the note has lost since (a voice memo written behind
    // the page). Its stored note needs no write, its unsaved copy does.
    if (!draftEdited() && !m_store.pendingNotes().contains(*id) && m_store.note(*id)) {
        setIsSaved(true);
        return;
    }
    setIsSaved(writeDraft(*id, m_draftTitle, m_draftBody));
}

bool NotesPageModel::writeDraft(const QUuid &id, const QString &title, const QString &body)
{
    const bool saved = m_store.update(id, title, body, now());
    m_syncedDraft = {title, body};
    markSynced(id);
    return saved;
}

void NotesPageModel::markSynced(const QUuid &id)
{
    const std::optional<NoteEntry> stored = m_store.note(id);
    m_syncedStored = stored ? std::optional<NoteText>(NoteText{stored->title, stored->body}) : std::nullopt;
}

void NotesPageModel::followStore()
{
    if (!m_selected || m_isLoadingDraft || m_saveTask || draftEdited())
        return;
    const std::optional<NoteEntry> stored = m_store.note(*m_selected);
    if (!stored || NoteText{stored->title, stored->body} == m_syncedStored)
        return;
    loadDraft(m_selected);
}

void NotesPageModel::scheduleSave()
{
    if (m_isLoadingDraft || !m_selected)
        return;
    cancelSave();
    setIsSaved(false);
    const QUuid id = *m_selected;
    const QString title = m_draftTitle;
    const QString body = m_draftBody;
    m_store.stage(id, title, body, now());
    m_saveTask = m_scheduler->after(saveDelayMilliseconds, [this, id, title, body] {
        // Runs only while the model holds the task (destroying it cancels).
        const std::unique_ptr<NotesScheduler::Pending> finished = std::move(m_saveTask);
        setIsSaved(writeDraft(id, title, body));
    });
}

void NotesPageModel::setIsSaved(bool saved)
{
    if (m_isSaved == saved)
        return;
    m_isSaved = saved;
    emit isSavedChanged(m_isSaved);
}

qsizetype NotesPageModel::wordCount() const
{
    return TextScan::wordCount(m_draftBody);
}

qsizetype NotesPageModel::characterCount() const
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, m_draftBody);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

NotesPageModel::SavedIndicator NotesPageModel::savedIndicator() const
{
    if (m_isSaved)
        return {QStringLiteral("Saved"), QStringLiteral("checkmark.circle")};
    if (m_store.hasFailed())
        return {QStringLiteral("Not saved"), QStringLiteral("ellipsis")};
    return {QStringLiteral("Saving..."), QStringLiteral("ellipsis")};
}

void NotesPageModel::requestFocus(FocusedField field)
{
    m_focusedField = field;
    emit focusRequested(field);
}

// The list.

void NotesPageModel::setSearchText(const QString &text)
{
    if (m_searchText == text)
        return;
    m_searchText = text;
    emit searchTextChanged(m_searchText);
    flushDraft(m_selected);
    m_store.search(text);
}

NotesPageModel::ListContent NotesPageModel::listContent() const
{
    if (!m_store.notes().isEmpty())
        return ListContent::list;
    return m_searchText.isEmpty() ? ListContent::noNotes : ListContent::noSearchResults;
}

QString NotesPageModel::countLine() const
{
    return QString::number(m_store.totalCount()) + QStringLiteral(" matching notes");
}

void NotesPageModel::loadMore()
{
    m_store.loadMore();
}

bool NotesPageModel::showsRetrySaving() const
{
    return m_store.hasFailed();
}

void NotesPageModel::retrySaving()
{
    setIsSaved(m_store.retryPending());
}

// Creating, pinning, deleting.

void NotesPageModel::createNote()
{
    flushDraft(m_selected);
    const QUuid id = m_store.create(QStringLiteral("Untitled Note"), QString(), now());
    setSelectedNoteID(id);
    QPointer<NotesPageModel> self(this);
    m_scheduler->post([self] {
        if (self)
            self->requestFocus(FocusedField::title);
    });
}

void NotesPageModel::togglePinSelected()
{
    if (!m_selected)
        return;
    flushDraft(m_selected);
    m_store.togglePinned(*m_selected, now());
}

void NotesPageModel::togglePinFromList(const QUuid &id)
{
    m_store.togglePinned(id, now());
}

void NotesPageModel::requestDeleteSelected()
{
    if (m_isConfirmingDelete)
        return;
    m_isConfirmingDelete = true;
    emit isConfirmingDeleteChanged(true);
}

void NotesPageModel::deleteFromList(const QUuid &id)
{
    if (m_selected == id)
        requestDeleteSelected();
    else
        m_store.remove(id);
}

void NotesPageModel::cancelDelete()
{
    if (!m_isConfirmingDelete)
        return;
    m_isConfirmingDelete = false;
    emit isConfirmingDeleteChanged(false);
}

void NotesPageModel::confirmDelete()
{
    cancelDelete();
    deleteSelectedNote();
}

void NotesPageModel::deleteSelectedNote()
{
    if (!m_selected)
        return;
    // The removal drops the note's unsaved copy too; nothing is flushed.
    cancelSave();
    if (!m_store.remove(*m_selected))
        return;
    const QList<NoteEntry> notes = m_store.notes();
    if (notes.isEmpty()) {
        setSelectedNoteID(std::nullopt);
        return;
    }
    // The deleted id is gone: the handler's flush of it must not write it again.
    m_selected.reset();
    setSelectedNoteID(notes.first().id);
}

bool NotesPageModel::exportAllNotes(const LocalExport::Dialogs &dialogs)
{
    return LocalExport::saveItems(
        QStringLiteral("Quilvo-notes.json"), [this](const QString &path) { return m_store.exportTo(path); }, dialogs);
}

bool NotesPageModel::exportDraft(const LocalExport::Dialogs &dialogs)
{
    const QByteArray bytes = draftExportText().toUtf8();
    return LocalExport::save(
        QStringLiteral("Quilvo-draft.txt"),
        [bytes](const QString &path) {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()
                || !file.flush())
                throw std::runtime_error("the draft could not be written");
        },
        dialogs);
}

// Voice memos.

void NotesPageModel::createVoiceMemo()
{
    flushDraft(m_selected);
    const QString title = VoiceMemoFormatter::defaultTitle(now());
    const QUuid id = m_store.create(title, QString(), now());
    setSelectedNoteID(id);
    QPointer<NotesPageModel> self(this);
    m_scheduler->post([self, id] {
        if (!self)
            return;
        self->requestFocus(FocusedField::body);
        self->startVoiceMemo(id);
    });
}

void NotesPageModel::startVoiceMemo(const QUuid &id)
{
    QPointer<NoteStore> store(&m_store);
    m_coordinator.toggleNoteDictation(
        [store, id](const QString &text) { return store ? deliverVoiceTranscript(*store, text, id) : false; });
}

bool NotesPageModel::deliverVoiceTranscript(NoteStore &store, const QString &text, const QUuid &id)
{
    // The page that started the take may be gone, and another may show the
    // note by now: its draft must take the text, or its next write would
    // drop it.
    for (NotesPageModel *page : livePages()) {
        if (&page->m_store == &store && page->m_selected == id)
            return page->appendVoiceTranscript(text, id);
    }
    const QString trimmed = TextScan::trimmed(text);
    if (trimmed.isEmpty())
        return true;
    return appendToStoredNote(store, trimmed, id, QDateTime::currentDateTime());
}

void NotesPageModel::pressVoiceMemoButton()
{
    if (!m_selected)
        return;
    const QUuid id = *m_selected;
    flushDraft(id);
    startVoiceMemo(id);
}

bool NotesPageModel::appendVoiceTranscript(const QString &text, const QUuid &id)
{
    const QString trimmed = TextScan::trimmed(text);
    if (trimmed.isEmpty())
        return true;
    if (m_selected != id)
        return appendToStoredNote(m_store, trimmed, id, now());
    // The text arrives from outside the editor: a load still in this turn
    // must not keep it from being written.
    setLoading(false);
    const auto [title, body] = applyVoiceMemoTitleIfNeeded(trimmed, m_draftTitle, m_draftBody);
    setDraftTitle(title);
    setDraftBody(body);
    flushDraft(id);
    requestFocus(FocusedField::body);
    return m_isSaved;
}

bool NotesPageModel::appendToStoredNote(NoteStore &store, const QString &trimmedText, const QUuid &id,
                                        const QDateTime &at)
{
    const std::optional<NoteEntry> note = store.note(id);
    if (!note)
        return false;
    const auto [title, body] = applyVoiceMemoTitleIfNeeded(trimmedText, note->title, note->body);
    return store.update(id, title, body, at);
}

std::pair<QString, QString> NotesPageModel::applyVoiceMemoTitleIfNeeded(const QString &transcript,
                                                                        const QString &title, const QString &body)
{
    if (!VoiceMemoFormatter::isPlaceholderTitle(title) || !TextScan::trimmed(body).isEmpty()) {
        const bool needsBreak = !body.isEmpty() && !body.endsWith(QLatin1Char('\n'));
        return {title, body + (needsBreak ? QStringLiteral("\n") : QString()) + transcript};
    }
    const VoiceMemoFormatter::Split split = VoiceMemoFormatter::splitTitleAndBody(transcript);
    if (split.title && !split.title->isEmpty())
        return {*split.title, split.body.isEmpty() ? transcript : split.body};
    return {NoteStore::titleFromTranscript(transcript), transcript};
}

bool NotesPageModel::isNoteTakeRecording() const
{
    return m_coordinator.isRecordingNote() && m_coordinator.status().kind() == DictationStatus::Kind::recording;
}

bool NotesPageModel::isNoteTakeTranscribing() const
{
    return m_coordinator.isRecordingNote() && m_coordinator.status().kind() == DictationStatus::Kind::transcribing;
}

NotesPageModel::VoiceMemoButton NotesPageModel::voiceMemoButton() const
{
    VoiceMemoButton button;
    if (isNoteTakeTranscribing())
        button.label = VoiceMemoButton::Label::transcribing;
    else if (isNoteTakeRecording())
        button.label = VoiceMemoButton::Label::stop;
    switch (m_coordinator.status().kind()) {
    case DictationStatus::Kind::transcribing:
        button.disabled = true;
        break;
    case DictationStatus::Kind::recording:
        // A dictation into another application cannot be stopped here.
        button.disabled = !m_coordinator.isRecordingNote();
        break;
    default:
        button.disabled = !m_selected;
        break;
    }
    button.redTint = isNoteTakeRecording();
    button.help = m_coordinator.isRecordingNote() ? QStringLiteral("Stop voice memo")
                                                  : QStringLiteral("Record into this note (speakers mute while listening)");
    return button;
}

NotesPageModel::VoiceMemoBanner NotesPageModel::voiceMemoBanner() const
{
    VoiceMemoBanner banner;
    const bool recording = isNoteTakeRecording();
    banner.visible = recording || isNoteTakeTranscribing();
    if (!banner.visible)
        return banner;
    banner.title = recording ? QStringLiteral("Recording voice memo") : QStringLiteral("Transcribing voice memo…");
    banner.detail = m_settings.pauseMediaWhileRecording()
                        ? QStringLiteral("Other apps are muted. Press Stop when you’re done — title is filled from what you say.")
                        : QStringLiteral("Press Stop when you’re done — title is filled from what you say.");
    banner.dotOpacity = m_coordinator.status().kind() == DictationStatus::Kind::recording ? 1.0 : 0.35;
    return banner;
}

bool NotesPageModel::canStartVoiceMemoFromToolbar() const
{
    const DictationStatus::Kind kind = m_coordinator.status().kind();
    return kind != DictationStatus::Kind::recording && kind != DictationStatus::Kind::transcribing;
}

QString NotesPageModel::bodyPlaceholder() const
{
    return m_coordinator.isRecordingNote()
               ? QStringLiteral("Listening… say “title …” first if you want a heading, then your memo.")
               : QStringLiteral("Start writing, or tap Voice Memo to capture a long note.");
}

double NotesPageModel::audioLevel() const
{
    const double level = m_coordinator.audioLevel();
    return std::isfinite(level) ? std::clamp(level, 0.0, 1.0) : 0.0;
}

QString NotesPageModel::recordingDurationText() const
{
    return recordingDurationText(m_coordinator.recordingDuration());
}

QString NotesPageModel::recordingDurationText(double seconds)
{
    // Whole seconds; nothing negative, non-finite or too large for an int.
    const double whole = std::isfinite(seconds) ? std::clamp(std::floor(seconds), 0.0, 2147483647.0) : 0.0;
    const qint64 total = qint64(whole);
    return QString::asprintf("%lld:%02lld", total / 60, total % 60);
}

QString NotesPageModel::noteDateText(const QDateTime &at, const QLocale &locale)
{
    const QDateTime local = at.toLocalTime();
    return LocaleDates::mediumDate(local.date(), locale) + QLatin1Char(' ') + LocaleDates::shortTime(local.time(), locale);
}
