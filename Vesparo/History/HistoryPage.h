#pragma once

#include "History/HistoryCorrectionSheet.h"
#include "History/HistoryPageModel.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>


class HistoryEntryCard;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

class QPushButton;
class QToolButton;
class QVBoxLayout;
class QuilvoPageHeader;
class QuilvoThemeCard;
class QuilvoThemePage;

// The History page: the feed of past takes with search, filters, sort and
// pages, the card actions, the correction sheet, export and clearing.
//
// Needs: the shared TranscriptHistoryStore, PersonalDictionaryStore (handed
// to corrections) and AppSettings, the take player (normally
// HistoryTakePlayer::shared()), and what "Create note" does (the main
// window makes a note from the entry's text and shows the Notes section).
// All must outlive the page. Build a new page each time the section is
// shown: showing loads the whole history; hiding stops playback and drops
// a search from the store. Main thread only.
class HistoryPage : public QWidget {
    Q_OBJECT
public:
    HistoryPage(TranscriptHistoryStore &history, PersonalDictionaryStore &dictionary, AppSettings &settings,
                HistoryTakePlayer &player, HistoryPageModel::CreateNote onCreateNote, QWidget *parent = nullptr);
    ~HistoryPage() override;

    HistoryPageModel &model() { return m_model; }

    // The export's save dialog and failure alert; tests pass their own.
    void setExportDialogs(LocalExport::Dialogs dialogs) { m_exportDialogs = std::move(dialogs); }

    QList<HistoryEntryCard *> cards() const { return m_cards; }
    HistoryCorrectionSheet *correctionSheet() const { return m_sheet; }
    QMessageBox *clearConfirmation() const { return m_confirmation; }

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QWidget *buildToolbarRow();
    QWidget *buildFilterBar();
    QWidget *buildFooter();
    QWidget *buildEmptyCard(const QString &objectName, QLabel *&title, QLabel *&symbol, QLabel *&detail,
                            QPushButton **action);
    QToolButton *filterMenu(const QString &name, const QString &title, const QString &symbol);
    void showStatus();
    void showOptions();
    void showList();
    void showCorrection();
    void showClearConfirmation();
    void refreshPlayback();

    HistoryPageModel m_model;
    LocalExport::Dialogs m_exportDialogs;

    QuilvoThemePage *m_page = nullptr;
    QuilvoPageHeader *m_header = nullptr;
    QCheckBox *m_saveNew = nullptr;
    QPushButton *m_clear = nullptr;
    QLineEdit *m_search = nullptr;
    QWidget *m_pausedBanner = nullptr;
    QLabel *m_error = nullptr;
    QWidget *m_emptyCard = nullptr;
    QLabel *m_emptyTitle = nullptr;
    QLabel *m_emptySymbol = nullptr;
    QLabel *m_emptyDetail = nullptr;
    QWidget *m_filteredCard = nullptr;
    QWidget *m_filterBar = nullptr;
    QToolButton *m_dateMenu = nullptr;
    QToolButton *m_lengthMenu = nullptr;
    QToolButton *m_sortMenu = nullptr;
    QPushButton *m_reset = nullptr;
    QLabel *m_count = nullptr;
    QuilvoThemeCard *m_feedCard = nullptr;
    QVBoxLayout *m_feed = nullptr;
    QList<HistoryEntryCard *> m_cards;
    QWidget *m_footer = nullptr;
    QLabel *m_showing = nullptr;
    QLabel *m_pageLabel = nullptr;
    QToolButton *m_first = nullptr;
    QToolButton *m_previous = nullptr;
    QToolButton *m_next = nullptr;
    QToolButton *m_last = nullptr;
    QComboBox *m_perPage = nullptr;
    QPointer<HistoryCorrectionSheet> m_sheet;
    QPointer<QMessageBox> m_confirmation;
};
