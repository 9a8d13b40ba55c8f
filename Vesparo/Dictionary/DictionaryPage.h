#pragma once

#include "Dictionary/DictionaryComposerSheet.h"
#include "Dictionary/DictionaryPageModel.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class AppSettings;
class DictionaryWordGrid;
class PersonalDictionaryStore;
class QLabel;
class QLineEdit;
class QPushButton;

class QToolButton;
class QuilvoThemeCard;
class QuilvoThemePage;

// The Dictionary page: words and voice snippets as a grid of cards, with
// filter pills, a search field, multiple selection with a confirmed bulk
// delete, the entry composer sheet, import and export.
//
// Needs: the shared AppSettings (accent colour) and PersonalDictionaryStore,
// both outliving the page. Keep one page for the main window's whole life
// (do not rebuild it per section): its search, filter and selection are
// meant to survive switching sections. Main thread only.
class DictionaryPage : public QWidget {
    Q_OBJECT
public:
    DictionaryPage(AppSettings &settings, PersonalDictionaryStore &store, QWidget *parent = nullptr);
    ~DictionaryPage() override;

    DictionaryPageModel &model() { return m_model; }

    // Where an import reads from; by default a file dialog for comma-separated
    // or plain text. Tests pass their own.
    void setImportFilePicker(DictionaryPageModel::ImportFilePicker picker) { m_pickImportFile = std::move(picker); }
    // The export's save dialog and failure alert.
    void setExportDialogs(LocalExport::Dialogs dialogs) { m_exportDialogs = std::move(dialogs); }

    // The toolbar's actions, also reachable from the menus.
    void importCSV();
    void exportDictionary();

    // The open sheet and confirmation, while shown.
    DictionaryComposerSheet *composerSheet() const { return m_sheet; }
    QMessageBox *deleteConfirmation() const { return m_confirmation; }

protected:
    void changeEvent(QEvent *event) override;

private:
    QWidget *buildToolbarRow();
    void refreshSymbols();
    QWidget *buildSelectionBar();
    QWidget *buildEmptyState();
    QColor accent() const;
    void showSearch();
    void showList();
    void showSelection();
    void showError();
    void showComposer();
    void showConfirmation();

    AppSettings &m_settings;
    DictionaryPageModel m_model;
    DictionaryPageModel::ImportFilePicker m_pickImportFile;
    LocalExport::Dialogs m_exportDialogs;

    QuilvoThemePage *m_page = nullptr;
    QToolButton *m_fileMenu = nullptr;
    QToolButton *m_newMenu = nullptr;
    QPushButton *m_newWord = nullptr;
    QPushButton *m_newSnippet = nullptr;
    QList<QToolButton *> m_pills;
    QLineEdit *m_searchField = nullptr;
    QToolButton *m_clearSearch = nullptr;
    QToolButton *m_openSearch = nullptr;
    QWidget *m_selectionBar = nullptr;
    QLabel *m_selectionLabel = nullptr;
    DictionaryWordGrid *m_grid = nullptr;
    QuilvoThemeCard *m_emptyCard = nullptr;
    QWidget *m_emptyTile = nullptr; // the symbol tile
    QLabel *m_emptyTitle = nullptr;
    QLabel *m_emptyDetail = nullptr;
    QWidget *m_emptyButtons = nullptr;
    QLabel *m_error = nullptr;
    QPointer<DictionaryComposerSheet> m_sheet;
    QPointer<QMessageBox> m_confirmation;
};
