/*
 * Builds the page's widgets once and keeps them in step with the model the page owns. Clicks and
 * typed text go to the model's methods; the model answers with signals, and the show… methods then
 * read its state afresh and update the widgets. The constructor therefore creates the widgets
 * first, connects the signals next and runs the show… methods last, to pick up the state the model
 * already had. The composer sheet and the delete confirmation are created when the model's flags
 * ask for them. Icons carry colours fixed when they are made, so a new palette or accent goes
 * through refreshSymbols().
 */
#include "DictionaryPage.h"

#include "Dictionary/DictionaryComposerSheet.h"
#include "Dictionary/DictionaryWordGrid.h"
#include "Localization/LocalizedStrings.h"
#include "Settings/AppSettings.h"
#include "TextProcessing/PersonalDictionaryStore.h"
#include "Theme/HexColor.h"
#include "Theme/QuilvoPageChrome.h"
#include "Theme/SystemSymbols.h"
#include "Theme/ThemeStyle.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Shared by the error text, the selection bar's tint and both Delete buttons, so they stay the
// same red.
const QColor kRed(255, 59, 48);

// Plain text format keeps Qt from reading markup in a string that may hold entry text or an error
// message. Wrapping is on by default; a caller that needs one line turns it off again.
QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// A filter pill: symbol and title on a capsule that reads as chosen when checked.
class FilterPillButton : public QToolButton {
public:
    // The accent comes as a function, not a colour, so paintEvent() asks for the current one each
    // time and a pill needs no update of its own state when the accent changes.
    FilterPillButton(const DictionaryPageModel::FilterPill &pill, std::function<QColor()> accent, QWidget *parent)
        : QToolButton(parent), m_pill(pill), m_accent(std::move(accent))
    {
        setObjectName(QStringLiteral("dictionaryFilter_") + pill.tag);
        // paintEvent() draws m_pill.title itself; the text set here is for code that asks the
        // button for it, such as accessibility.
        setText(pill.title);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
    }

    // Measures with the demi-bold font even when the pill is unchecked and painted in medium, so
    // choosing a pill does not change its width and shift its neighbours. A title 50 wide gives 14
    // + 50 + 14 = 78 without a symbol and 14 + 18 + 50 + 14 = 96 with one. The paddings and the 12
    // + 6 for symbol and gap must match those in paintEvent().
    QSize sizeHint() const override
    {
        QFont font = ThemeFonts::system(11, QFont::DemiBold);
        const int text = QFontMetrics(font).horizontalAdvance(m_pill.title);
        const int symbol = m_pill.symbol.isEmpty() ? 0 : 12 + 6;
        return QSize(14 + symbol + text + 14, 8 + QFontMetrics(font).height() + 8);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool selected = isChecked();
        // The half-pixel inset centres the one-pixel outline on whole pixels and keeps it inside
        // the widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // Half the height as corner radius turns the rectangle into a capsule at whatever height
        // the font gives.
        const qreal radius = box.height() / 2;
        const QColor primary = SemanticColors::primary(palette());
        painter.setPen(selected ? QPen(SemanticColors::withOpacity(primary, 0.14), 1) : QPen(Qt::NoPen));
        painter.setBrush(selected ? SemanticColors::controlBackground(palette()) : SemanticColors::withOpacity(primary, 0.05));
        painter.drawRoundedRect(box, radius, radius);

        const QColor foreground = selected ? primary : SemanticColors::secondary(palette());
        // x is the running left edge: 14 for the padding, moved on by 18 when a symbol was drawn,
        // so the title starts at 14 or 32.
        qreal x = 14;
        if (!m_pill.symbol.isEmpty()) {
            SystemSymbols::paint(painter, QRectF(x, (height() - 12) / 2.0, 12, 12), m_pill.symbol,
                                 selected ? m_accent() : SemanticColors::secondary(palette()));
            x += 12 + 6;
        }
        painter.setFont(ThemeFonts::system(11, selected ? QFont::DemiBold : QFont::Medium));
        painter.setPen(foreground);
        painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, m_pill.title);
    }

private:
    DictionaryPageModel::FilterPill m_pill;
    std::function<QColor()> m_accent;
};

// The empty state's symbol on a tinted rounded square.
class IconTile : public QWidget {
public:
    // The tile is 72 square, and paintEvent() relies on that: the symbol's 40 units plus 16 on
    // each side fill it exactly. Change the size and the symbol rectangle together.
    IconTile(std::function<QColor()> accent, QWidget *parent) : QWidget(parent), m_accent(std::move(accent))
    {
        setFixedSize(72, 72);
    }
    void setSymbol(const QString &symbol)
    {
        // The symbol is drawn by hand, so nothing repaints it unless update() asks.
        m_symbol = symbol;
        update();
    }
    QString symbol() const { return m_symbol; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath tile;
        tile.addRoundedRect(QRectF(rect()), 18, 18);
        painter.fillPath(tile, SemanticColors::withOpacity(m_accent(), 0.12));
        SystemSymbols::paint(painter, QRectF(16, 16, 40, 40), m_symbol, SemanticColors::withOpacity(m_accent(), 0.85));
    }

private:
    std::function<QColor()> m_accent;
    QString m_symbol;
};

// Makes a flat icon button without an icon. The callers keep the pointer, and refreshSymbols()
// supplies the icon in the current colours; until then the button is blank.
QToolButton *symbolButton(const QString &objectName, const QString &tooltip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setToolTip(tooltip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// The order matters here. The build… methods parent their widgets to m_page->column(), so m_page
// comes first; the signals are connected once the widgets they update exist; and the calls at the
// end fill those widgets for the first time.
DictionaryPage::DictionaryPage(AppSettings &settings, PersonalDictionaryStore &store, QWidget *parent)
    : QWidget(parent), m_settings(settings), m_model(store)
{
    setObjectName(QStringLiteral("dictionaryPage"));
    setWindowTitle(QStringLiteral("Dictionary"));
    m_exportDialogs = LocalExport::systemDialogs();
    // The file dialog returns an empty string when it is cancelled. Turning that into nullopt
    // gives the model one clear sign that nothing was chosen.
    m_pickImportFile = [this]() -> std::optional<QString> {
        const QString file = QFileDialog::getOpenFileName(this, QString(), QString(),
                                                          QStringLiteral("Comma-separated or plain text (*.csv *.txt *.text);;All files (*)"));
        if (file.isEmpty())
            return std::nullopt;
        return file;
    };

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_page = new QuilvoThemePage(this);
    outer->addWidget(m_page);
    QVBoxLayout *content = m_page->contentLayout();

    // Header, with the page's import/export and New menus at its trailing edge.
    auto *headerRow = new QHBoxLayout;
    headerRow->setSpacing(10);
    headerRow->addWidget(new QuilvoPageHeader(
                             QStringLiteral("Words & voice snippets"),
                             QStringLiteral("Names and corrections improve recognition. Snippets paste a saved block "
                                            "when you say the cue alone."),
                             std::nullopt, std::nullopt, QuilvoPageHeader::defaultBadgeColor(), m_page->column()),
                         1);
    auto *fileMenuButton = symbolButton(QStringLiteral("dictionaryFileMenu"),
                                        QStringLiteral("Import or export dictionary"), m_page->column());
    // The button has no action of its own, so a plain press opens the menu at once. The New button
    // works the same way.
    fileMenuButton->setPopupMode(QToolButton::InstantPopup);
    auto *fileMenu = new QMenu(fileMenuButton);
    fileMenu->addAction(QStringLiteral("Import CSV…"), this, &DictionaryPage::importCSV);
    fileMenu->addAction(QStringLiteral("Export…"), this, &DictionaryPage::exportDictionary);
    fileMenuButton->setMenu(fileMenu);
    headerRow->addWidget(fileMenuButton, 0, Qt::AlignTop);
    // Despite its name this member holds the button, not the menu, because refreshSymbols() has to
    // replace its icon. The same goes for m_newMenu.
    m_fileMenu = fileMenuButton;
    auto *newButton = new QToolButton(m_page->column());
    newButton->setObjectName(QStringLiteral("dictionaryNewMenu"));
    newButton->setText(QStringLiteral("New"));
    newButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    newButton->setPopupMode(QToolButton::InstantPopup);
    auto *newMenu = new QMenu(newButton);
    newMenu->addAction(QStringLiteral("New word"), &m_model, &DictionaryPageModel::beginNewWord);
    newMenu->addAction(QStringLiteral("New snippet"), &m_model, &DictionaryPageModel::beginNewSnippet);
    newButton->setMenu(newMenu);
    headerRow->addWidget(newButton, 0, Qt::AlignTop);
    m_newMenu = newButton;
    auto *header = new QWidget(m_page->column());
    // The row's widgets were created as children of the column; setLayout() makes them children of
    // header, so they move and are deleted with it.
    header->setLayout(headerRow);
    headerRow->setContentsMargins(0, 0, 0, 0);
    content->addWidget(header);

    content->addWidget(quilvoThemeCard(buildToolbarRow(), 14));
    m_selectionBar = buildSelectionBar();
    content->addWidget(m_selectionBar);
    // The grid gets the accent as a function for the same reason the pills do: it can ask for the
    // current colour whenever it needs it.
    m_grid = new DictionaryWordGrid(m_model, [this] { return accent(); }, m_page->column());
    content->addWidget(m_grid);
    m_emptyCard = quilvoThemeCard(buildEmptyState(), 20);
    content->addWidget(m_emptyCard);
    m_error = plainLabel(QString(), m_page->column());
    m_error->setObjectName(QStringLiteral("dictionaryError"));
    m_error->setFont(ThemeFonts::caption());
    QPalette red = m_error->palette();
    red.setColor(QPalette::WindowText, kRed);
    m_error->setPalette(red);
    content->addWidget(m_error);
    // The stretch takes up spare height, so a short page stays at the top instead of spreading
    // out.
    content->addStretch(1);

    connect(&m_model, &DictionaryPageModel::entriesChanged, this, &DictionaryPage::showList);
    connect(&m_model, &DictionaryPageModel::selectionChanged, this, &DictionaryPage::showSelection);
    // Hovering changes at most two cards, the one left and the one entered, so just these are
    // refreshed and not the whole grid. Either id may be null, when the pointer comes from or goes
    // to no card.
    connect(&m_model, &DictionaryPageModel::hoverChanged, this, [this](const QUuid &previous, const QUuid &current) {
        m_grid->refreshCard(previous);
        m_grid->refreshCard(current);
    });
    // Search and filter share one handler, because showSearch() sets both the field and the pills.
    // The cards follow separately through entriesChanged, which the model emits when it has
    // filtered again.
    connect(&m_model, &DictionaryPageModel::searchChanged, this, &DictionaryPage::showSearch);
    connect(&m_model, &DictionaryPageModel::filterChanged, this, &DictionaryPage::showSearch);
    connect(&m_model, &DictionaryPageModel::lastErrorChanged, this, &DictionaryPage::showError);
    connect(&m_model, &DictionaryPageModel::composerChanged, this, &DictionaryPage::showComposer);
    connect(&m_settings, &AppSettings::effectiveColorsChanged, this, &DictionaryPage::refreshSymbols);
    // The model filtered its list in its own constructor, before any of these connections existed.
    // Without these calls the page would start with blank icons and wrong visibility until the
    // first change.
    refreshSymbols();
    showSearch();
    showList();
    showSelection();
    showError();
}

DictionaryPage::~DictionaryPage()
{
    // The sheet, the dialog and the cards use the model, which goes before
    // the base class deletes the children.
    delete m_sheet;
    // Both pointers are QPointers, so they are null if the window has already closed and deleted
    // itself, and deleting null does nothing.
    delete m_confirmation;
    delete m_page;
}

void DictionaryPage::changeEvent(QEvent *event)
{
    // A palette change that comes before the grid exists is passed over; the constructor draws the
    // icons itself once everything is built.
    QWidget::changeEvent(event);
    // Symbols are drawn in the palette's colours: draw them again for a new one.
    if (event->type() == QEvent::PaletteChange && m_grid)
        refreshSymbols();
}

// An icon made here keeps the colour it was made with, so each is made again instead of
// recoloured. This uses buttons from the toolbar and from the empty state, so it must not run
// before both are built.
void DictionaryPage::refreshSymbols()
{
    const QColor secondary = SemanticColors::secondary(palette());
    m_fileMenu->setIcon(SystemSymbols::icon(QStringLiteral("ellipsis.circle"), secondary, 18));
    m_newMenu->setIcon(SystemSymbols::icon(QStringLiteral("plus"), accent()));
    m_clearSearch->setIcon(SystemSymbols::icon(QStringLiteral("xmark.circle.fill"), secondary));
    m_openSearch->setIcon(SystemSymbols::icon(QStringLiteral("magnifyingglass"), secondary));
    m_newWord->setIcon(SystemSymbols::icon(QStringLiteral("plus"), accent()));
    m_newSnippet->setIcon(SystemSymbols::icon(QStringLiteral("text.badge.plus"), accent()));
    m_grid->refreshCards(true);
    // The pills and the empty state's tile fetch the accent while painting and need a repaint, not
    // a new icon.
    update();
}

// Read from the settings on each call and not cached, so every callback that captures it sees the
// present accent.
QColor DictionaryPage::accent() const
{
    return colorFromHex(QStringView(m_settings.effectiveAccentHex()));
}

QWidget *DictionaryPage::buildToolbarRow()
{
    auto *row = new QWidget(m_page->column());
    row->setObjectName(QStringLiteral("dictionaryToolbarRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    // The pills are appended in the order of filterPills(), and showSearch() later pairs the two
    // lists by index. Leaving one out or sorting them here would check the wrong pill.
    for (const DictionaryPageModel::FilterPill &pill : DictionaryPageModel::filterPills()) {
        auto *button = new FilterPillButton(pill, [this] { return accent(); }, row);
        const QString tag = pill.tag;
        connect(button, &QToolButton::clicked, this, [this, tag] {
            // setFilter() returns without a signal when the tag is already set, yet the click has
            // already flipped the checkable button. That is why showSearch() is called directly
            // and not left to filterChanged.
            m_model.setFilter(tag);
            // A click on the chosen pill must not uncheck it.
            showSearch();
        });
        layout->addWidget(button);
        m_pills.append(button);
    }
    layout->addSpacing(12);
    layout->addStretch(1);

    m_searchField = new QLineEdit(row);
    m_searchField->setObjectName(QStringLiteral("dictionarySearchField"));
    m_searchField->setPlaceholderText(QStringLiteral("Search dictionary"));
    m_searchField->setMaximumWidth(240);
    // textEdited fires for the user's typing but not for setText(), so showSearch() can write the
    // model's text into the field without sending it back to the model.
    connect(m_searchField, &QLineEdit::textEdited, &m_model, &DictionaryPageModel::setSearch);
    connect(m_searchField, &QLineEdit::returnPressed, &m_model, &DictionaryPageModel::submitSearch);
    layout->addWidget(m_searchField);
    m_clearSearch = symbolButton(QStringLiteral("dictionaryClearSearch"), QStringLiteral("Clear search"), row);
    connect(m_clearSearch, &QToolButton::clicked, &m_model, &DictionaryPageModel::clearSearch);
    layout->addWidget(m_clearSearch);
    m_openSearch = symbolButton(QStringLiteral("dictionaryOpenSearch"), QStringLiteral("Search dictionary"), row);
    m_openSearch->setFixedSize(32, 32);
    connect(m_openSearch, &QToolButton::clicked, this, [this] {
        // openSearch() emits searchChanged, and showSearch() makes the field visible before the
        // call returns. Focus comes second because a hidden field cannot take it.
        m_model.openSearch();
        m_searchField->setFocus();
    });
    layout->addWidget(m_openSearch);
    return row;
}

QWidget *DictionaryPage::buildSelectionBar()
{
    auto *bar = new QWidget(m_page->column());
    bar->setObjectName(QStringLiteral("dictionarySelectionBar"));
    // A plain child widget does not paint its Window colour unless it is told to fill its
    // background; without this the red tint set below would not show.
    bar->setAutoFillBackground(true);
    QPalette tint = bar->palette();
    tint.setColor(QPalette::Window, SemanticColors::withOpacity(kRed, 0.08));
    bar->setPalette(tint);
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->setSpacing(12);
    m_selectionLabel = plainLabel(QString(), bar);
    m_selectionLabel->setObjectName(QStringLiteral("dictionarySelectionCount"));
    // The count stays on one line; with wrapping on, the stretch in this row could squeeze it into
    // two.
    m_selectionLabel->setWordWrap(false);
    m_selectionLabel->setFont(ThemeFonts::system(11, QFont::DemiBold));
    layout->addWidget(m_selectionLabel);
    auto *selectShown = new QPushButton(QStringLiteral("Select shown"), bar);
    selectShown->setObjectName(QStringLiteral("dictionarySelectShown"));
    selectShown->setFlat(true);
    connect(selectShown, &QPushButton::clicked, &m_model, &DictionaryPageModel::selectShown);
    layout->addWidget(selectShown);
    layout->addStretch(1);
    auto *remove = new QPushButton(SystemSymbols::icon(QStringLiteral("trash"), kRed), QStringLiteral("Delete"), bar);
    remove->setObjectName(QStringLiteral("dictionaryBulkDelete"));
    QPalette redText = remove->palette();
    redText.setColor(QPalette::ButtonText, kRed);
    remove->setPalette(redText);
    // This just asks for the deletion. The model raises its flag, and showConfirmation() puts the
    // question before anything is removed.
    connect(remove, &QPushButton::clicked, &m_model, &DictionaryPageModel::requestBulkDelete);
    layout->addWidget(remove);
    return bar;
}

QWidget *DictionaryPage::buildEmptyState()
{
    auto *box = new QWidget(m_page->column());
    box->setObjectName(QStringLiteral("dictionaryEmptyState"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 72, 0, 72);
    column->setSpacing(16);
    column->setAlignment(Qt::AlignHCenter);
    auto *tile = new IconTile([this] { return accent(); }, box);
    tile->setObjectName(QStringLiteral("dictionaryEmptyIcon"));
    column->addWidget(tile, 0, Qt::AlignHCenter);
    // Kept as a plain QWidget because IconTile is local to this file and the header cannot name
    // it; showList() casts it back, so nothing but an IconTile may be stored here.
    m_emptyTile = tile;
    m_emptyTitle = plainLabel(QString(), box);
    m_emptyTitle->setObjectName(QStringLiteral("dictionaryEmptyTitle"));
    m_emptyTitle->setFont(ThemeFonts::system(17, QFont::DemiBold));
    m_emptyTitle->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_emptyTitle, 0, Qt::AlignHCenter);
    m_emptyDetail = plainLabel(QString(), box);
    m_emptyDetail->setObjectName(QStringLiteral("dictionaryEmptyDetail"));
    m_emptyDetail->setFont(ThemeFonts::callout());
    // A palette role, unlike a fixed colour, follows a palette change without help from
    // refreshSymbols().
    m_emptyDetail->setForegroundRole(SemanticColors::secondaryRole);
    m_emptyDetail->setAlignment(Qt::AlignHCenter);
    // A fixed width, so the height its lines need is known when the text is set.
    m_emptyDetail->setFixedWidth(360);
    column->addWidget(m_emptyDetail, 0, Qt::AlignHCenter);

    // One parent for both buttons lets showList() hide them together when the list is empty
    // because of a filter.
    m_emptyButtons = new QWidget(box);
    auto *buttons = new QHBoxLayout(m_emptyButtons);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(10);
    auto *newWord = new QPushButton(QStringLiteral("New word"), m_emptyButtons);
    m_newWord = newWord;
    newWord->setObjectName(QStringLiteral("dictionaryEmptyNewWord"));
    connect(newWord, &QPushButton::clicked, &m_model, &DictionaryPageModel::beginNewWord);
    buttons->addWidget(newWord);
    auto *newSnippet = new QPushButton(QStringLiteral("New snippet"), m_emptyButtons);
    m_newSnippet = newSnippet;
    newSnippet->setObjectName(QStringLiteral("dictionaryEmptyNewSnippet"));
    connect(newSnippet, &QPushButton::clicked, &m_model, &DictionaryPageModel::beginNewSnippet);
    buttons->addWidget(newSnippet);
    column->addWidget(m_emptyButtons, 0, Qt::AlignHCenter);
    return box;
}

// Brings the field, its two buttons and the pills in line with the model. Exactly one of the field
// and the magnifier button is shown at a time.
void DictionaryPage::showSearch()
{
    const bool open = m_model.isSearchOpen();
    // setText() moves the cursor to the end. While the user types, the field already equals the
    // model's text, so skipping the call leaves the cursor where it was in the middle of a word.
    if (m_searchField->text() != m_model.search())
        m_searchField->setText(m_model.search());
    m_searchField->setVisible(open);
    m_clearSearch->setVisible(open);
    m_openSearch->setVisible(!open);
    const auto &pills = DictionaryPageModel::filterPills();
    for (qsizetype i = 0; i < m_pills.size(); ++i)
        m_pills[i]->setChecked(pills[i].tag == m_model.filter());
}

// Shows either the grid or the empty card. The card has two forms: an empty store invites the user
// to add something, while a filter or search without matches suggests changing it.
void DictionaryPage::showList()
{
    m_grid->rebuild();
    const DictionaryPageModel::EmptyState empty = m_model.emptyState();
    m_grid->setVisible(empty == DictionaryPageModel::EmptyState::none);
    m_emptyCard->setVisible(empty != DictionaryPageModel::EmptyState::none);
    const bool emptyStore = empty == DictionaryPageModel::EmptyState::emptyStore;
    static_cast<IconTile *>(m_emptyTile)->setSymbol(emptyStore ? QStringLiteral("text.book.closed") : QStringLiteral("magnifyingglass"));
    m_emptyTitle->setText(emptyStore ? QStringLiteral("No words yet") : QStringLiteral("No matching words"));
    m_emptyDetail->setText(emptyStore ? LocalizedStrings::linuxWording(QStringLiteral(
                                            "Add names, corrections, or voice snippets (say a cue → paste a block). "
                                            "They stay on this Mac."))
                                      : QStringLiteral("Try another filter or clear search."));
    // The centred column does not ask a wrapped label for its height.
    m_emptyDetail->setMinimumHeight(m_emptyDetail->heightForWidth(m_emptyDetail->width()));
    m_emptyButtons->setVisible(emptyStore);
}

// Also the way a requested bulk delete reaches the screen: the model reports that request through
// selectionChanged, so the confirmation is checked here each time.
void DictionaryPage::showSelection()
{
    m_selectionBar->setVisible(!m_model.selection().isEmpty());
    m_selectionLabel->setText(m_model.selectionText());
    m_grid->refreshCards();
    showConfirmation();
}

void DictionaryPage::showError()
{
    const QString error = m_model.store().lastError();
    m_error->setText(error);
    m_error->setVisible(!error.isEmpty());
}

// composerChanged also fires for each edit in the sheet and when the composer closes. The first
// test ignores the closing, the second keeps an edit from opening another sheet on top.
void DictionaryPage::showComposer()
{
    if (!m_model.isComposerShown() || m_sheet)
        return;
    m_sheet = new DictionaryComposerSheet(m_model, this);
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet->open();
}

// selectionChanged can arrive again while the question is open, so an existing box is left alone.
// The title, with its count, is taken once when the box is made.
void DictionaryPage::showConfirmation()
{
    if (!m_model.isConfirmingDelete() || m_confirmation)
        return;
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Dictionary"), m_model.deleteConfirmationTitle(),
                                QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("dictionaryDeleteConfirmation"));
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *remove = box->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("confirmDelete"));
    QPalette redText = remove->palette();
    redText.setColor(QPalette::ButtonText, kRed);
    remove->setPalette(redText);
    QPushButton *cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Cancel answers both Return and Escape, so a stray key press does not delete anything.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // Whatever ends the box other than the Delete button counts as cancelling. Both model calls
    // lower the flag before they emit selectionChanged, so the showConfirmation() this triggers
    // returns at once and does not ask again.
    connect(box, &QMessageBox::finished, this, [this, box, remove] {
        if (box->clickedButton() == remove)
            m_model.confirmBulkDelete();
        else
            m_model.cancelBulkDelete();
    });
    m_confirmation = box;
    box->open();
}

// The number of imported entries is not used here; the page learns of new entries through the
// store's signal, which the model turns into entriesChanged.
void DictionaryPage::importCSV()
{
    m_model.importCSV(m_pickImportFile);
}

// Hands over the stored dialogs, so a replacement set through setExportDialogs() applies from the
// next export on.
void DictionaryPage::exportDictionary()
{
    m_model.exportDictionary(m_exportDialogs);
}
