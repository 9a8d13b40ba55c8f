#pragma once

#include "NotesScheduler.h"

#include "Shell/LocalExport.h"
#include "Stores/NoteEntry.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>
#include <utility>

class AppSettings;
class DictationCoordinator;
class NoteStore;

// The Notes page's behaviour: which note is selected, the draft being
// edited and its saving, the list's state, pinning, deleting, searching,
// paging, the two exports and voice memos.
//
// The page never edits a stored note in place: it edits two buffers, the
// draft. Every edit is handed to the store at once as the note's unsaved
// copy and written 0.45 s after the last edit; leaving the note (another
// note, a search, a new note, a pin, a voice memo, hiding the page) writes
// it at once. The store keeps an unsaved copy until it is written, so the
// quit guard and "Retry saving" see what failed.
//
// A voice memo's text goes to the note where the take started, also when
// the page has gone meanwhile: into the draft of a page that now edits that
// note, else straight to the store.
//
// A draft the user has not edited since it was loaded or written follows
// its note in the store: when someone else changes the note (a voice memo
// that outlived its page, another window), the editor takes the stored text
// instead of writing its stale copy back over it.
//
// A search lives as long as the page: a page that goes away with one
// active clears it from the store, and a page that is shown makes the
// store's search its own.
//
// Main thread only. The store, the coordinator and the settings must
// outlive the model; so must an injected scheduler.
class NotesPageModel : public QObject {
    Q_OBJECT
public:
    static constexpr int saveDelayMilliseconds = 450;

    enum class FocusedField { title, body };

    // The content of the notes column.
    enum class ListContent { noNotes, noSearchResults, list };

    struct SavedIndicator {
        QString text;
        QString symbol;
        friend bool operator==(const SavedIndicator &, const SavedIndicator &) = default;
    };

    struct VoiceMemoButton {
        enum class Label { voiceMemo, stop, transcribing };
        Label label = Label::voiceMemo;
        bool disabled = false;
        // Red while a note take records, else the accent.
        bool redTint = false;
        QString help;
    };

    struct VoiceMemoBanner {
        bool visible = false;
        QString title;
        QString detail;
        qreal dotOpacity = 1.0;
    };

    // No scheduler: the event loop's, owned by the model.
    NotesPageModel(NoteStore &noteStore, DictationCoordinator &coordinator, AppSettings &settings,
                   NotesScheduler *scheduler = nullptr, QObject *parent = nullptr);
    ~NotesPageModel() override;

    NoteStore &noteStore() const { return m_store; }
    DictationCoordinator &coordinator() const { return m_coordinator; }

    // Page events.
    void pageShown();
    void pageHidden();

    // Selection and the draft.
    std::optional<QUuid> selectedNoteID() const { return m_selected; }
    void setSelectedNoteID(const std::optional<QUuid> &id);
    // The selected note among the listed ones; none when a search hides it.
    std::optional<NoteEntry> currentNote() const;
    QString draftTitle() const { return m_draftTitle; }
    QString draftBody() const { return m_draftBody; }
    void setDraftTitle(const QString &title);
    void setDraftBody(const QString &body);
    bool isLoadingDraft() const { return m_isLoadingDraft; }
    bool isSaved() const { return m_isSaved; }
    bool hasPendingSave() const { return m_saveTask != nullptr; }
    std::optional<FocusedField> focusedField() const { return m_focusedField; }
    void setFocusedField(std::optional<FocusedField> field) { m_focusedField = field; }

    void loadDraft(const std::optional<QUuid> &id);
    void flushDraft(const std::optional<QUuid> &id);
    void scheduleSave();

    qsizetype wordCount() const;
    qsizetype characterCount() const;
    SavedIndicator savedIndicator() const;

    // The list.
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    ListContent listContent() const;
    // "N matching notes".
    QString countLine() const;
    void loadMore();
    // "Retry saving" shows for a failure, not for notes that cannot be read.
    bool showsRetrySaving() const;
    void retrySaving();

    // Creating, pinning, deleting.
    void createNote();
    void togglePinSelected();
    void togglePinFromList(const QUuid &id);
    bool isConfirmingDelete() const { return m_isConfirmingDelete; }
    void requestDeleteSelected();
    // The list's "Delete": the selected note asks first, any other goes at once.
    void deleteFromList(const QUuid &id);
    void confirmDelete();
    void cancelDelete();
    void deleteSelectedNote();

    // Exports through the save dialog; true when a file was written.
    bool exportAllNotes(const LocalExport::Dialogs &dialogs);
    bool exportDraft(const LocalExport::Dialogs &dialogs);
    // The draft file's text: the title, an empty line and the body.
    QString draftExportText() const { return m_draftTitle + QStringLiteral("\n\n") + m_draftBody; }

    // Voice memos.
    void createVoiceMemo();
    void startVoiceMemo(const QUuid &id);
    // The editor's voice memo button.
    void pressVoiceMemoButton();
    bool appendVoiceTranscript(const QString &text, const QUuid &id);
    static std::pair<QString, QString> applyVoiceMemoTitleIfNeeded(const QString &transcript, const QString &title,
                                                                   const QString &body);
    // Puts a voice memo's text into a note that is not in the editor.
    static bool appendToStoredNote(NoteStore &store, const QString &trimmedText, const QUuid &id, const QDateTime &at);
    bool isNoteTakeRecording() const;
    bool isNoteTakeTranscribing() const;
    VoiceMemoButton voiceMemoButton() const;
    VoiceMemoBanner voiceMemoBanner() const;
    bool canStartVoiceMemoFromToolbar() const;
    QString bodyPlaceholder() const;
    double audioLevel() const;
    QString recordingDurationText() const;
    static QString recordingDurationText(double seconds);

    // "Mar 5, 2025 9:41 AM": a note's date in the user's locale.
    static QString noteDateText(const QDateTime &at, const QLocale &locale = QLocale());

signals:
    void selectedNoteIDChanged();
    void draftTitleChanged(const QString &title);
    void draftBodyChanged(const QString &body);
    void isSavedChanged(bool saved);
    void isConfirmingDeleteChanged(bool confirming);
    void searchTextChanged(const QString &text);
    // The store's list, count, error or drafts changed.
    void listChanged();
    // The editor should move the keyboard focus.
    void focusRequested(NotesPageModel::FocusedField field);
    // Status, note take or banner wording changed.
    void voiceMemoChanged();
    // The level or the elapsed time changed.
    void meterChanged();

private:
    struct NoteText {
        QString title;
        QString body;
        friend bool operator==(const NoteText &, const NoteText &) = default;
    };

    // Hands a finished voice memo's text to the page editing the note, else
    // writes it to the stored note.
    static bool deliverVoiceTranscript(NoteStore &store, const QString &text, const QUuid &id);
    // The buffers and the stored note as they were after a load or a write.
    void markSynced(const QUuid &id);
    bool draftEdited() const { return NoteText{m_draftTitle, m_draftBody} != m_syncedDraft; }
    bool writeDraft(const QUuid &id, const QString &title, const QString &body);
    // Takes the stored text into an unedited draft the store changed behind.
    void followStore();
    void setIsSaved(bool saved);
    void setLoading(bool loading);
    void requestFocus(FocusedField field);
    void cancelSave() { m_saveTask.reset(); }
    QDateTime now() const { return m_scheduler->now(); }

    NoteStore &m_store;
    DictationCoordinator &m_coordinator;
    AppSettings &m_settings;
    std::unique_ptr<NotesScheduler> m_ownScheduler;
    NotesScheduler *m_scheduler;

    std::optional<QUuid> m_selected;
    QString m_searchText;
    QString m_draftTitle;
    QString m_draftBody;
    bool m_isLoadingDraft = false;
    bool m_isSaved = true;
    bool m_isConfirmingDelete = false;
    std::unique_ptr<NotesScheduler::Pending> m_saveTask;
    std::optional<FocusedField> m_focusedField;
    NoteText m_syncedDraft;
    std::optional<NoteText> m_syncedStored;
};
