/*
 * Shows the transcript history as a page with toolbar, filters, feed and pager, all driven by one
 * HistoryPageModel. The constructor builds the fixed widgets once and then fills them through
 * showOptions, showStatus and showList. From then on user input calls the model, and the model's
 * signals call the matching show method, which reads the current state back. Only the feed's cards
 * are thrown away and rebuilt; a playback change merely refreshes the existing ones. The
 * correction sheet and the clear confirmation are opened the same way, from model signals.
 */
#include "HistoryPage.h"

#include "History/HistoryCorrectionSheet.h"
#include "History/HistoryEntryCard.h"
#include "Localization/LocalizedStrings.h"
#include "Settings/AppSettings.h"
#include "Stores/TranscriptHistoryStore.h"
#include "Theme/QuilvoPageChrome.h"
#include "Theme/SystemSymbols.h"
#include "Theme/ThemeStyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHideEvent>
#include <QShowEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QColor kRed(255, 59, 48);

// A secondary label gets a palette role, not a fixed colour, so it follows a palette change
// without being redrawn by this page.
QLabel *plainLabel(const QString &text, const QFont &font, QWidget *parent, bool secondary = false)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    if (secondary)
        label->setForegroundRole(SemanticColors::secondaryRole);
    return label;
}

// Qt 6.4 cannot ask for tabular figures; the caption font as it is.
QFont tabularCaption(QFont::Weight weight = QFont::Normal)
{
    return ThemeFonts::caption(weight);
}

// Fills a filter menu with one item per case, the chosen one checked.
template <typename Case, std::size_t N, typename Set>
void fillMenu(QToolButton *button, const QString &title, const HistoryOptionTable<Case, N> &table, Case current,
              Set set)
{
    // The button must already have a menu, which filterMenu gives it. The whole menu is refilled
    // each time, so the check mark never has to be moved from one item to another.
    QMenu *menu = button->menu();
    menu->clear();
    const QColor color = SemanticColors::primary(button->palette());
    for (Case option : table.allCases()) {
        // Each action holds its own copy of the setter and of its option, as both must outlast
        // this call.
        QAction *action = menu->addAction(table.rawValue(option), button, [set, option] { set(option); });
        if (option == current)
            action->setIcon(SystemSymbols::icon(QStringLiteral("checkmark"), color));
    }
    // The button shows only the chosen value, so the accessible name adds the title, for example
    // "Date: Last 7 Days".
    button->setText(table.rawValue(current));
    button->setAccessibleName(title + QStringLiteral(": ") + table.rawValue(current));
}

} // namespace

HistoryPage::HistoryPage(TranscriptHistoryStore &history, PersonalDictionaryStore &dictionary, AppSettings &settings,
                         HistoryTakePlayer &player, HistoryPageModel::CreateNote onCreateNote, QWidget *parent)
    : QWidget(parent), m_model(history, dictionary, settings, player, std::move(onCreateNote))
{
    setObjectName(QStringLiteral("historyPage"));
    setWindowTitle(QStringLiteral("History"));
    // The export button reads this member at the moment of the click, not when the toolbar is
    // built.
    m_exportDialogs = LocalExport::systemDialogs();

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_page = new QuilvoThemePage(this);
    outer->addWidget(m_page, 1);
    QVBoxLayout *content = m_page->contentLayout();

    // Page content is parented to column(), so it belongs to m_page and is deleted with it.
    m_header = new QuilvoPageHeader(QStringLiteral("Your dictation trail"), m_model.headerSubtitle(), std::nullopt,
                                    std::nullopt, QColor(52, 199, 89), m_page->column());
    content->addWidget(m_header);
    content->addWidget(quilvoThemeCard(buildToolbarRow(), 14));

    m_pausedBanner = new QWidget(m_page->column());
    m_pausedBanner->setObjectName(QStringLiteral("historyPausedBanner"));
    // A plain child widget does not paint its palette's window colour by itself; without this the
    // orange tint would not show.
    m_pausedBanner->setAutoFillBackground(true);
    QPalette orange = m_pausedBanner->palette();
    orange.setColor(QPalette::Window, SemanticColors::withOpacity(QColor(255, 149, 0), 0.1));
    m_pausedBanner->setPalette(orange);
    auto *bannerRow = new QHBoxLayout(m_pausedBanner);
    bannerRow->setContentsMargins(14, 10, 14, 10);
    auto *bannerIcon = new QLabel(m_pausedBanner);
    bannerIcon->setPixmap(
        SystemSymbols::icon(QStringLiteral("pause.circle.fill"), SemanticColors::secondary(palette()), 14).pixmap(14, 14));
    bannerRow->addWidget(bannerIcon);
    auto *bannerText = plainLabel(
        QStringLiteral("Saving is paused. Existing history remains available until you delete it."),
        ThemeFonts::callout(), m_pausedBanner, true);
    bannerText->setWordWrap(true);
    bannerRow->addWidget(bannerText, 1);
    content->addWidget(m_pausedBanner);

    m_error = plainLabel(QString(), ThemeFonts::caption(), m_page->column());
    m_error->setObjectName(QStringLiteral("historyError"));
    m_error->setWordWrap(true);
    QPalette red = m_error->palette();
    // QLabel draws its text in the WindowText colour, so changing that role is enough to make the
    // error red.
    red.setColor(QPalette::WindowText, kRed);
    m_error->setPalette(red);
    content->addWidget(m_error);

    // The title, symbol and detail labels are kept in members because showStatus rewrites them
    // from the model.
    m_emptyCard = quilvoThemeCard(
        buildEmptyCard(QStringLiteral("historyEmptyState"), m_emptyTitle, m_emptySymbol, m_emptyDetail, nullptr), 20);
    content->addWidget(m_emptyCard);
    // This card's wording never changes, so its labels are filled in below and only local pointers
    // are needed. The button connects itself to clearFilters inside buildEmptyCard.
    QLabel *filteredTitle = nullptr;
    QLabel *filteredSymbol = nullptr;
    QLabel *filteredDetail = nullptr;
    QPushButton *resetAll = nullptr;
    m_filteredCard = quilvoThemeCard(buildEmptyCard(QStringLiteral("historyFilteredEmptyState"), filteredTitle,
                                                    filteredSymbol, filteredDetail, &resetAll),
                                     20);
    filteredTitle->setText(QStringLiteral("No Matching Transcriptions"));
    filteredSymbol->setPixmap(SystemSymbols::icon(QStringLiteral("line.3.horizontal.decrease.circle"),
                                                  SemanticColors::secondary(palette()), 40)
                                  .pixmap(40, 40));
    filteredDetail->setText(QStringLiteral("No transcriptions match the current filters or search query."));
    content->addWidget(m_filteredCard);

    m_filterBar = buildFilterBar();
    content->addWidget(m_filterBar);

    auto *feed = new QWidget(m_page->column());
    // showList finds this widget again by this name, so the two strings must stay the same.
    feed->setObjectName(QStringLiteral("historyFeed"));
    m_feed = new QVBoxLayout(feed);
    m_feed->setContentsMargins(0, 0, 0, 0);
    m_feed->setSpacing(22);
    m_feedCard = quilvoThemeCard(feed, 16);
    content->addWidget(m_feedCard);
    content->addStretch(1);

    // The footer sits below m_page in the outer layout and is not part of the page content, which
    // is why the destructor deletes it separately.
    m_footer = buildFooter();
    outer->addWidget(m_footer);

    connect(&m_model, &HistoryPageModel::listChanged, this, &HistoryPage::showList);
    connect(&m_model, &HistoryPageModel::optionsChanged, this, &HistoryPage::showOptions);
    connect(&m_model, &HistoryPageModel::statusChanged, this, &HistoryPage::showStatus);
    connect(&m_model, &HistoryPageModel::correctionChanged, this, &HistoryPage::showCorrection);
    connect(&m_model, &HistoryPageModel::clearConfirmationChanged, this, &HistoryPage::showClearConfirmation);
    // The model's starting state was set before the connections existed, so the page is filled by
    // hand once. This has to come after all widgets are built, since the three methods use them
    // without null checks.
    showOptions();
    showStatus();
    showList();
}

HistoryPage::~HistoryPage()
{
    // These use the model, which goes before the base class deletes the children.
    delete m_sheet;
    delete m_confirmation;
    // Takes the toolbar, the filter bar and the feed with it, including the cards, which hold a
    // reference to the model.
    delete m_page;
    delete m_footer;
}

QWidget *HistoryPage::buildToolbarRow()
{
    auto *row = new QWidget(m_page->column());
    row->setObjectName(QStringLiteral("historyToolbarRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    m_saveNew = new QCheckBox(QStringLiteral("Save new"), row);
    m_saveNew->setObjectName(QStringLiteral("historySaveNew"));
    m_saveNew->setFont(ThemeFonts::caption(QFont::Medium));
    m_saveNew->setToolTip(QStringLiteral("Save new transcriptions"));
    // toggled also fires when code changes the box, so showStatus blocks the signal while it sets
    // the state.
    connect(m_saveNew, &QCheckBox::toggled, &m_model, &HistoryPageModel::setSaveNew);
    layout->addWidget(m_saveNew);

    auto *exportButton = new QPushButton(QStringLiteral("Export…"), row);
    exportButton->setObjectName(QStringLiteral("historyExport"));
    // Goes through a lambda because the model needs the dialogs passed in along with the request.
    connect(exportButton, &QPushButton::clicked, this, [this] { m_model.exportHistory(m_exportDialogs); });
    layout->addWidget(exportButton);

    m_clear = new QPushButton(QStringLiteral("Clear"), row);
    m_clear->setObjectName(QStringLiteral("historyClear"));
    QPalette redText = m_clear->palette();
    redText.setColor(QPalette::ButtonText, kRed);
    m_clear->setPalette(redText);
    // Only asks for clearing. confirmClear is called from the dialog in showClearConfirmation,
    // once the user has agreed.
    connect(m_clear, &QPushButton::clicked, &m_model, &HistoryPageModel::requestClear);
    layout->addWidget(m_clear);
    layout->addStretch(1);

    auto *searchIcon = new QLabel(row);
    searchIcon->setPixmap(SystemSymbols::icon(QStringLiteral("magnifyingglass"), SemanticColors::secondary(palette()), 12)
                              .pixmap(12, 12));
    layout->addWidget(searchIcon);
    m_search = new QLineEdit(row);
    m_search->setObjectName(QStringLiteral("historySearch"));
    m_search->setPlaceholderText(QStringLiteral("Search transcriptions"));
    m_search->setMinimumWidth(140);
    m_search->setMaximumWidth(220);
    // textEdited fires for typing but not for setText, so showOptions can write the model's text
    // back without starting another search.
    connect(m_search, &QLineEdit::textEdited, &m_model, &HistoryPageModel::setSearchText);
    layout->addWidget(m_search);
    return row;
}

// Uses m_filterBar as parent, so it may be called only after buildFilterBar has created the bar.
// The button leaves here without icon, text or menu items; showOptions supplies them.
QToolButton *HistoryPage::filterMenu(const QString &name, const QString &title, const QString &symbol)
{
    auto *button = new QToolButton(m_filterBar);
    button->setObjectName(name);
    button->setToolTip(title);
    button->setAutoRaise(true);
    // Remembers the symbol's name so that showOptions can draw the icon again in the current
    // palette's colour.
    button->setProperty("symbol", symbol);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setFont(ThemeFonts::caption(QFont::Medium));
    button->setPopupMode(QToolButton::InstantPopup);
    // setMenu does not take ownership, so the menu is made a child of the button. InstantPopup
    // opens it on a plain press.
    button->setMenu(new QMenu(button));
    return button;
}

QWidget *HistoryPage::buildFilterBar()
{
    // Assigned here and not just by the caller, because the filterMenu calls below already need
    // it.
    m_filterBar = new QWidget(m_page->column());
    m_filterBar->setObjectName(QStringLiteral("historyFilterBar"));
    auto *layout = new QHBoxLayout(m_filterBar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    m_dateMenu = filterMenu(QStringLiteral("historyDateFilter"), QStringLiteral("Date"), QStringLiteral("calendar"));
    m_lengthMenu =
        filterMenu(QStringLiteral("historyLengthFilter"), QStringLiteral("Length"), QStringLiteral("text.alignleft"));
    m_sortMenu =
        filterMenu(QStringLiteral("historySortMenu"), QStringLiteral("Sort"), QStringLiteral("arrow.up.arrow.down"));
    layout->addWidget(m_dateMenu);
    layout->addWidget(m_lengthMenu);
    layout->addWidget(m_sortMenu);
    // Shown only while filters are active; both showOptions and showList set its visibility.
    m_reset = new QPushButton(QStringLiteral("Reset"), m_filterBar);
    m_reset->setObjectName(QStringLiteral("historyResetFilters"));
    m_reset->setFlat(true);
    m_reset->setFont(ThemeFonts::caption(QFont::DemiBold));
    connect(m_reset, &QPushButton::clicked, &m_model, &HistoryPageModel::clearFilters);
    layout->addWidget(m_reset);
    layout->addSpacing(8);
    layout->addStretch(1);
    m_count = plainLabel(QString(), tabularCaption(), m_filterBar, true);
    m_count->setObjectName(QStringLiteral("historyCount"));
    layout->addWidget(m_count);
    return m_filterBar;
}

QWidget *HistoryPage::buildFooter()
{
    auto *footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("historyFooter"));
    footer->setAutoFillBackground(true);
    QPalette tint = footer->palette();
    tint.setColor(QPalette::Window, SemanticColors::withOpacity(SemanticColors::primary(palette()), 0.03));
    footer->setPalette(tint);
    auto *centred = new QHBoxLayout(footer);
    centred->setContentsMargins(0, 0, 0, 0);
    auto *inner = new QWidget(footer);
    // Caps the row's width while the tint still spans the window. In a 1200 wide footer the inner
    // widget gets 960 and leaves 120 on each side.
    inner->setMaximumWidth(960);
    centred->addWidget(inner);
    auto *row = new QHBoxLayout(inner);
    row->setContentsMargins(28, 12, 28, 12);
    row->setSpacing(12);

    m_showing = plainLabel(QString(), tabularCaption(), inner, true);
    m_showing->setObjectName(QStringLiteral("historyShowing"));
    // The same stretch of 1 is given to the right-hand group, so the pager between them stays in
    // the middle when the text on the left changes length.
    row->addWidget(m_showing, 1, Qt::AlignLeft);

    auto *centre = new QHBoxLayout;
    centre->setSpacing(8);
    // Adds each button to the layout as it is made, so the order of the calls is the order on
    // screen: the page label is added between the previous and next buttons. The action is a model
    // method, connected directly.
    auto pageButton = [&](const QString &name, const QString &symbol, const QString &tooltip, auto action) {
        auto *button = new QToolButton(inner);
        button->setObjectName(name);
        button->setAutoRaise(true);
        button->setToolTip(tooltip);
        button->setIcon(SystemSymbols::icon(symbol, SemanticColors::secondary(palette()), 12));
        connect(button, &QToolButton::clicked, &m_model, action);
        centre->addWidget(button);
        return button;
    };
    m_first = pageButton(QStringLiteral("historyFirstPage"), QStringLiteral("backward.end.fill"),
                         QStringLiteral("First page"), &HistoryPageModel::firstPage);
    m_previous = pageButton(QStringLiteral("historyPreviousPage"), QStringLiteral("chevron.left"),
                            QStringLiteral("Previous page"), &HistoryPageModel::previousPage);
    m_pageLabel = plainLabel(QString(), tabularCaption(QFont::DemiBold), inner);
    m_pageLabel->setObjectName(QStringLiteral("historyPageLabel"));
    m_pageLabel->setContentsMargins(4, 0, 4, 0);
    centre->addWidget(m_pageLabel);
    m_next = pageButton(QStringLiteral("historyNextPage"), QStringLiteral("chevron.right"), QStringLiteral("Next page"),
                        &HistoryPageModel::nextPage);
    m_last = pageButton(QStringLiteral("historyLastPage"), QStringLiteral("forward.end.fill"),
                        QStringLiteral("Last page"), &HistoryPageModel::lastPage);
    row->addLayout(centre);

    auto *right = new QHBoxLayout;
    right->setSpacing(6);
    right->addStretch(1);
    right->addWidget(plainLabel(QStringLiteral("Per page"), ThemeFonts::caption(), inner, true));
    m_perPage = new QComboBox(inner);
    m_perPage->setObjectName(QStringLiteral("historyPerPage"));
    m_perPage->setToolTip(QStringLiteral("Per page"));
    // Each item carries its size as a number in its data. The handler below and the findData call
    // in showOptions use that, so neither parses the label.
    for (int size : HistoryPageModel::pageSizes)
        m_perPage->addItem(QString::number(size), size);
    // activated reports only a choice by the user, so setting the index from showOptions does not
    // call the model back.
    connect(m_perPage, &QComboBox::activated, this,
            [this](int index) { m_model.setItemsPerPage(m_perPage->itemData(index).toInt()); });
    right->addWidget(m_perPage);
    row->addLayout(right, 1);
    return footer;
}

// Hands the created labels back through the pointer references for the caller to fill. action is
// optional: with nullptr no reset button is made.
QWidget *HistoryPage::buildEmptyCard(const QString &objectName, QLabel *&title, QLabel *&symbol, QLabel *&detail,
                                     QPushButton **action)
{
    auto *box = new QWidget(m_page->column());
    box->setObjectName(objectName);
    box->setMinimumHeight(240);
    auto *column = new QVBoxLayout(box);
    column->setSpacing(10);
    // This stretch and the one at the end share the spare height, which centres the content in the
    // card.
    column->addStretch(1);
    symbol = new QLabel(box);
    column->addWidget(symbol, 0, Qt::AlignHCenter);
    title = plainLabel(QString(), ThemeFonts::system(17, QFont::DemiBold), box);
    // Child names are built from the card's name, for example "historyEmptyStateTitle", so the two
    // empty cards do not clash.
    title->setObjectName(objectName + QStringLiteral("Title"));
    column->addWidget(title, 0, Qt::AlignHCenter);
    detail = plainLabel(QString(), ThemeFonts::callout(), box, true);
    detail->setObjectName(objectName + QStringLiteral("Detail"));
    detail->setWordWrap(true);
    detail->setAlignment(Qt::AlignHCenter);
    column->addWidget(detail);
    if (action) {
        *action = new QPushButton(QStringLiteral("Reset All Filters"), box);
        (*action)->setObjectName(QStringLiteral("historyResetAllFilters"));
        connect(*action, &QPushButton::clicked, &m_model, &HistoryPageModel::clearFilters);
        column->addWidget(*action, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
    return box;
}

void HistoryPage::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Symbols are drawn in the palette's colours: draw them again for a new one.
    if (event->type() == QEvent::PaletteChange && m_sortMenu) {
        // Between them these redraw the menu icons and check marks, the empty state's symbol and
        // the cards' button icons. m_sortMenu is tested above because a palette change can arrive
        // before the menus are built.
        showOptions();
        showStatus();
        showList();
    }
}

// Paired with hideEvent: the model is told when the page is switched in or out. Events that come
// from the window system are spontaneous and are ignored by both.
void HistoryPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Restored from the taskbar: nothing was dropped.
    if (!event->spontaneous())
        m_model.appear();
}

void HistoryPage::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Minimised: the take plays on and the search stays.
    if (!event->spontaneous())
        m_model.disappear();
}

void HistoryPage::showStatus()
{
    m_header->subtitleLabel()->setText(m_model.headerSubtitle());
    {
        // Without the blocker, merely showing the state would emit toggled and send it back to
        // setSaveNew as if the user had clicked.
        const QSignalBlocker blocker(m_saveNew);
        m_saveNew->setChecked(m_model.saveNew());
    }
    m_pausedBanner->setVisible(m_model.isSavingPaused());
    const QString error = m_model.history().lastError();
    m_error->setText(error);
    // An empty error hides the label, so it leaves no gap in the column.
    m_error->setVisible(!error.isEmpty());
    m_emptyTitle->setText(m_model.emptyTitle());
    m_emptySymbol->setPixmap(
        SystemSymbols::icon(m_model.emptySymbol(), SemanticColors::secondary(palette()), 40).pixmap(40, 40));
    m_emptyDetail->setText(m_model.emptyDetail());
    // Updates the play buttons in place. The cards are kept, so text selected in one of them
    // survives a start or stop.
    refreshPlayback();
}

void HistoryPage::showOptions()
{
    // The menu actions capture this pointer and not the page, since the model is all they use.
    HistoryPageModel *model = &m_model;
    fillMenu(m_dateMenu, QStringLiteral("Date"), historyDateFilters, m_model.dateFilter(),
             [model](HistoryDateFilter f) { model->setDateFilter(f); });
    fillMenu(m_lengthMenu, QStringLiteral("Length"), historyLengthFilters, m_model.lengthFilter(),
             [model](HistoryLengthFilter f) { model->setLengthFilter(f); });
    fillMenu(m_sortMenu, QStringLiteral("Sort"), historySortOptions, m_model.sortOption(),
             [model](HistorySortOption o) { model->setSortOption(o); });
    for (QToolButton *menu : {m_dateMenu, m_lengthMenu, m_sortMenu})
        menu->setIcon(SystemSymbols::icon(menu->property("symbol").toString(), SemanticColors::secondary(palette()), 12));
    m_reset->setVisible(m_model.hasActiveFilters());
    // Writing equal text would still move the cursor to the end, which would disturb someone
    // typing in the middle of the search field.
    if (m_search->text() != m_model.searchText())
        m_search->setText(m_model.searchText());
    // If the model's size is not among the items, findData returns -1 and the box shows no
    // selection.
    m_perPage->setCurrentIndex(m_perPage->findData(m_model.itemsPerPage()));
}

// Rebuilds the feed from the model's current page. Old widgets go first, then visibility, texts
// and pager buttons are set, and new cards are made only when there is a feed to show.
void HistoryPage::showList()
{
    // Deletion waits for the event loop because the click being handled may come from one of these
    // cards. The list is emptied at once so that refreshPlayback cannot reach a card on its way
    // out.
    for (HistoryEntryCard *card : std::as_const(m_cards))
        card->deleteLater();
    m_cards.clear();
    // takeAt passes ownership of the layout item to the caller, but the item does not own its
    // widget, so both have to be disposed of.
    while (QLayoutItem *item = m_feed->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // The widget lives on until the event loop deletes it, so it is hidden now to keep it
            // from showing among the new blocks.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }

    const HistoryPageModel::FeedState state = m_model.feedState();
    m_emptyCard->setVisible(state == HistoryPageModel::FeedState::empty);
    m_filteredCard->setVisible(state == HistoryPageModel::FeedState::filteredEmpty);
    const bool feed = state == HistoryPageModel::FeedState::feed;
    // The filter bar is hidden in the filtered empty state too; there the card's own Reset All
    // Filters button is the way back, along with the search field in the toolbar.
    m_filterBar->setVisible(feed);
    m_feedCard->setVisible(feed);
    m_footer->setVisible(feed);
    m_clear->setEnabled(m_model.canClear());
    m_reset->setVisible(m_model.hasActiveFilters());
    m_count->setText(m_model.countText());
    m_showing->setText(m_model.showingText());
    m_pageLabel->setText(m_model.pageLabel());
    // First and previous share one condition, next and last the other, so at either end of the
    // list a pair is disabled together.
    m_first->setEnabled(m_model.canGoBack());
    m_previous->setEnabled(m_model.canGoBack());
    m_next->setEnabled(m_model.canGoForward());
    m_last->setEnabled(m_model.canGoForward());
    if (!feed)
        return;

    QWidget *feedWidget = m_feedCard->findChild<QWidget *>(QStringLiteral("historyFeed"));
    auto addCards = [&](const QList<TranscriptHistoryEntry> &entries, QVBoxLayout *into) {
        for (const TranscriptHistoryEntry &entry : entries) {
            // feedWidget is only the first parent; adding the card to the layout moves it under
            // the block that layout belongs to.
            auto *card = new HistoryEntryCard(m_model, entry, feedWidget);
            m_cards.append(card);
            into->addWidget(card);
        }
    };
    // Day headings make sense only when entries of one day are neighbours. Under an alphabetical
    // or length order the same day could turn up many times, so those cards go into a single block
    // without headings.
    if (m_model.isDateSorted()) {
        for (const HistoryDayGroup &group : m_model.pagedGroupedEntries()) {
            // Heading and cards share one block, so m_feed holds one item per day and the loop
            // that empties it removes both together.
            auto *block = new QWidget(feedWidget);
            block->setObjectName(QStringLiteral("historyDayBlock"));
            auto *column = new QVBoxLayout(block);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(12);
            QFont font = ThemeFonts::caption(QFont::DemiBold);
            font.setLetterSpacing(QFont::AbsoluteSpacing, 0.9);
            auto *header = plainLabel(m_model.dayTitle(group.date).toUpper(), font, block, true);
            header->setObjectName(QStringLiteral("historyDayHeader"));
            column->addWidget(header);
            addCards(group.entries, column);
            m_feed->addWidget(block);
        }
    } else {
        auto *block = new QWidget(feedWidget);
        auto *column = new QVBoxLayout(block);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        addCards(m_model.pagedEntries(), column);
        m_feed->addWidget(block);
    }
}

void HistoryPage::refreshPlayback()
{
    for (HistoryEntryCard *card : std::as_const(m_cards))
        card->refreshPlayback();
}

// The signal can also arrive when a correction has ended or while the sheet is open. It opens a
// sheet only if there is an entry to correct and no sheet yet.
void HistoryPage::showCorrection()
{
    if (!m_model.correctingEntry() || m_sheet)
        return;
    m_sheet = new HistoryCorrectionSheet(m_model, this);
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    // open shows the sheet as window modal and returns immediately, so the model's signal is not
    // held up until it closes.
    m_sheet->open();
}

// Guarded like showCorrection: a request must be pending, and a second signal does not stack
// another box on the first.
void HistoryPage::showClearConfirmation()
{
    if (!m_model.isConfirmingClear() || m_confirmation)
        return;
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("History"),
                                QStringLiteral("Clear all transcription history?"), QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("historyClearConfirmation"));
    box->setTextFormat(Qt::PlainText);
    // The wording names a Mac, so it passes through linuxWording before it is shown.
    box->setInformativeText(LocalizedStrings::linuxWording(QStringLiteral(
        "This permanently deletes saved transcript text and any Play-back audio kept with History on this Mac.")));
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *clear = box->addButton(QStringLiteral("Clear All History"), QMessageBox::DestructiveRole);
    clear->setObjectName(QStringLiteral("confirmClear"));
    QPalette redText = clear->palette();
    redText.setColor(QPalette::ButtonText, kRed);
    clear->setPalette(redText);
    QPushButton *cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Enter and Escape both lead to Cancel, so clearing takes a deliberate choice of the red
    // button.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // finished covers each way the dialog can be completed, not just a click. Anything other than
    // the clear button counts as a cancel, so a dismissed box still gives the model an answer and
    // does not leave the request pending.
    connect(box, &QMessageBox::finished, this, [this, box, clear] {
        if (box->clickedButton() == clear)
            m_model.confirmClear();
        else
            m_model.cancelClear();
    });
    m_confirmation = box;
    box->open();
}
