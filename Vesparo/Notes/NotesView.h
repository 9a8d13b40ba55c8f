#pragma once

#include "NotesPageModel.h"

#include "Shell/LocalExport.h"

#include <QWidget>

#include <functional>

class AppSettings;
class DictationCoordinator;
class NoteStore;
class NotesListModel;
class QLabel;
class QLineEdit;
class QListView;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;

// The main window's Notes section: the notes list (search, count, errors
// with "Retry saving", export, paging) beside the editor of the selected
// note (title, body, pin, delete, voice memo, counts, draft export, saved
// indicator). Behaviour lives in NotesPageModel; this only binds to it.
//
// Needs, by reference, for its whole life: the shared NoteStore (the same
// one the quit guard asks about drafts), DictationCoordinator and
// AppSettings. Built anew each time the section is shown; hiding it writes
// the open draft. Main thread only.
class NotesView : public QWidget {
    Q_OBJECT
public:
    static constexpr int notesColumnWidth = 300;
    static constexpr int notesColumnMinimumWidth = 240;
    static constexpr int editorMinimumWidth = 420;
    static constexpr int columnSpacing = 16;
    static constexpr int pagePadding = 28;

    // The questions the page asks; tests replace them.
    struct Dialogs {
        LocalExport::Dialogs exports = LocalExport::systemDialogs();
        // "Delete this note?": calls `answer` with true to delete, false otherwise.
        std::function<void(QWidget *parent, std::function<void(bool)> answer)> confirmDelete;
    };
    static Dialogs systemDialogs();

    NotesView(NoteStore &noteStore, DictationCoordinator &coordinator, AppSettings &settings,
              QWidget *parent = nullptr, Dialogs dialogs = systemDialogs(), NotesScheduler *scheduler = nullptr);
    ~NotesView() override;

    NotesPageModel &model() { return m_model; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QWidget *buildToolbar();
    QWidget *buildNotesColumn();
    QWidget *buildEditorColumn();
    QWidget *buildEmptyEditor();
    QWidget *buildEditor();
    void refreshList();
    void refreshSelection();
    void refreshEditor();
    void refreshVoiceMemo();
    void refreshMeter();
    void refreshFooter();
    void showListMenu(const QPoint &position);
    void askToDelete();

    NotesPageModel m_model;
    AppSettings &m_settings;
    Dialogs m_dialogs;
    NotesListModel *m_listModel = nullptr;
    bool m_syncing = false;

    QLineEdit *m_search = nullptr;
    QPushButton *m_newVoiceMemo = nullptr;
    QLabel *m_count = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_retry = nullptr;
    QPushButton *m_loadMore = nullptr;
    QStackedWidget *m_listStack = nullptr;
    QLabel *m_noResults = nullptr;
    QListView *m_list = nullptr;
    QStackedWidget *m_editorStack = nullptr;
    QLabel *m_date = nullptr;
    QProgressBar *m_level = nullptr;
    QLabel *m_elapsed = nullptr;
    QWidget *m_meter = nullptr;
    QPushButton *m_voiceMemo = nullptr;
    QToolButton *m_pin = nullptr;
    QWidget *m_banner = nullptr;
    QLabel *m_bannerDot = nullptr;
    QLabel *m_bannerTitle = nullptr;
    QLabel *m_bannerDetail = nullptr;
    QLabel *m_bannerElapsed = nullptr;
    QLineEdit *m_title = nullptr;
    QPlainTextEdit *m_body = nullptr;
    QLabel *m_words = nullptr;
    QLabel *m_characters = nullptr;
    QLabel *m_saved = nullptr;
    QLabel *m_savedSymbol = nullptr;
    QWidget *m_spinner = nullptr;
};
