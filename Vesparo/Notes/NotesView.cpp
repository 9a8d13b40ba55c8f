/*
 * Builds the Notes page out of widgets and keeps them in step with a NotesPageModel. Typing,
 * clicks and menu choices go into the model; its signals come back to the refresh methods, which
 * read the model again and set the widgets from it. m_syncing marks the changes the page itself
 * makes to the list's current row and to the body text, so that they are not handed to the model
 * as the user's. Both columns and the toolbar must be built before the first refresh, because the
 * refreshes touch widgets in all of them.
 */
#include "NotesView.h"

#include "NotesListModel.h"

#include "Localization/LocalizedStrings.h"
#include "Overlays/TranscribingSpinner.h"
#include "Settings/AppSettings.h"
#include "Stores/NoteStore.h"
#include "Theme/HexColor.h"
#include "Theme/QuilvoPageChrome.h"
#include "Theme/SystemSymbols.h"
#include "Theme/ThemeStyle.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QShowEvent>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QColor kRed(255, 59, 48);

// Paints a symbol at twice its logical size so that it stays sharp on high-density screens: size
// 16 gives a pixmap of 32 x 32 pixels. The pixel ratio has to be set before the painter starts;
// the painter then works in logical units and the symbol fills 0 to 16, not a quarter of the
// pixmap.
QIcon symbolIcon(const QString &symbol, const QColor &color, int size = 16)
{
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    SystemSymbols::paint(painter, QRectF(0, 0, size, size), symbol, color);
    return QIcon(pixmap);
}

QLabel *label(const QString &text, const QFont &font, QWidget *parent, bool secondary = false)
{
    auto *result = new QLabel(text, parent);
    // Labels also show text that comes from outside, such as the store's error and the search
    // text; as plain text, a "<" in it stays a character and is not read as markup.
    result->setTextFormat(Qt::PlainText);
    result->setFont(font);
    // A role is looked up in the palette at each paint, so the label follows a palette change,
    // which a fixed colour would not.
    if (secondary)
        result->setForegroundRole(SemanticColors::secondaryRole);
    return result;
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    return line;
}

// Labels draw with WindowText and push buttons with ButtonText; setting both lets one helper serve
// the error label and the "Delete Note" button. The widget's other palette colours are kept.
void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

// Both columns' card: a faint rounded plate with a hairline edge.
class ColumnCard : public QWidget {
public:
    using QWidget::QWidget;
    // The width the card asks for; zero: what its content asks for.
    int preferredWidth = 0;

    // Only the width is replaced, and only when preferredWidth is above zero; the height still
    // comes from the layout. This is what the row of columns starts from before it shrinks the
    // card towards its minimum width.
    QSize sizeHint() const override
    {
        QSize hint = QWidget::sizeHint();
        if (preferredWidth > 0)
            hint.setWidth(preferredWidth);
        return hint;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor primary = SemanticColors::primary(palette());
        QPainterPath path;
        // The one-pixel pen is centred on the path, so half a pixel of inset on each side makes
        // the edge cover whole pixels and keeps its outer half from being cut off at the widget's
        // border.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        painter.fillPath(path, SemanticColors::withOpacity(primary, 0.035));
        painter.setPen(QPen(SemanticColors::withOpacity(primary, 0.06), 1));
        painter.drawPath(path);
    }
};

// "No Notes", "No Note Selected" and the search that found nothing.
QWidget *unavailableView(const QString &title, const QString &symbol, const QString &description, QWidget *parent,
                         QLabel **titleLabel = nullptr)
{
    auto *view = new QWidget(parent);
    auto *column = new QVBoxLayout(view);
    // This stretch and the one at the end centre the content vertically. The last item of the
    // layout must stay a stretch: buildEmptyEditor inserts its buttons right before it.
    column->addStretch(1);
    auto *icon = new QLabel(view);
    icon->setPixmap(symbolIcon(symbol, SemanticColors::secondary(view->palette()), 40).pixmap(40, 40));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    QLabel *heading = label(title, ThemeFonts::system(17, QFont::DemiBold), view);
    heading->setAlignment(Qt::AlignHCenter);
    heading->setWordWrap(true);
    column->addWidget(heading);
    // Handed out for a page whose heading changes later, as the search page's does with each
    // search; the label still belongs to the view.
    if (titleLabel)
        *titleLabel = heading;
    if (!description.isEmpty()) {
        QLabel *detail = label(description, ThemeFonts::callout(), view, true);
        detail->setAlignment(Qt::AlignHCenter);
        detail->setWordWrap(true);
        column->addWidget(detail);
    }
    column->addStretch(1);
    return view;
}

// A note row: pin and title, the body on two lines, the date.
class NoteRowDelegate : public QStyledItemDelegate {
public:
    // The accent is a function, not a colour, so that each paint asks for the current one. After a
    // change of colours, repainting the viewport is enough.
    NoteRowDelegate(std::function<QColor()> accent, QObject *parent) : QStyledItemDelegate(parent), m_accent(std::move(accent)) {}

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        const QFontMetrics title(ThemeFonts::system(13, QFont::DemiBold));
        const QFontMetrics body(ThemeFonts::caption());
        const QFontMetrics date(ThemeFonts::caption2());
        // As wide as the list: the texts are elided to the row, never scrolled.
        return {1, 6 + title.height() + 5 + 2 * body.height() + 5 + date.height() + 6};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The style draws only the row's background and selection: initStyleOption fills in the
        // title as text, which is cleared again because it is painted by hand below. The option
        // must carry a widget, as it does when a view paints.
        QStyleOptionViewItem base = option;
        initStyleOption(&base, index);
        base.text.clear();
        base.widget->style()->drawControl(QStyle::CE_ItemViewItem, &base, painter, base.widget);

        const bool selected = option.state & QStyle::State_Selected;
        const QPalette &pal = option.palette;
        // On a selected row the title, body, date and pin all take the highlighted text colour,
        // since the accent or a faded grey might not stand out from the highlight.
        const QColor primary = selected ? pal.color(QPalette::HighlightedText) : SemanticColors::primary(pal);
        const QColor secondary = selected ? primary : SemanticColors::secondary(pal);
        QRect area = option.rect.adjusted(8, 6, -8, -6);
        painter->save();

        const QFont titleFont = ThemeFonts::system(13, QFont::DemiBold);
        const QFontMetrics titleMetrics(titleFont);
        int x = area.left();
        if (index.data(NotesListModel::PinnedRole).toBool()) {
            SystemSymbols::paint(*painter, QRectF(x, area.top() + 2, 10, titleMetrics.height() - 4),
                                 QStringLiteral("pin.fill"), selected ? primary : m_accent());
            // Ten for the pin and six of gap. Only the title moves over; the body and the date
            // start at the left edge in pinned rows too.
            x += 16;
        }
        painter->setFont(titleFont);
        painter->setPen(primary);
        const QRect titleRect(x, area.top(), area.right() - x, titleMetrics.height());
        painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                          titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, titleRect.width()));

        const QFont bodyFont = ThemeFonts::caption();
        const QFontMetrics bodyMetrics(bodyFont);
        painter->setFont(bodyFont);
        painter->setPen(secondary);
        // QRect::bottom() is the last row inside the rectangle, not the one after it. In a 78 high
        // row at y = 0 with line heights 16, 14 and 12, the title covers 6 to 21, the body 26 to
        // 53, and the date starts at 58.
        const QRect bodyRect(area.left(), titleRect.bottom() + 5, area.width(), 2 * bodyMetrics.height());
        // The text is cut to about two lines' width before it is wrapped. Wrapping at words leaves
        // the first line short, so four average characters are held back: at a width of 280 and 6
        // per character the limit is 560 - 24 = 536.
        painter->drawText(bodyRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                          bodyMetrics.elidedText(index.data(NotesListModel::BodyPreviewRole).toString(), Qt::ElideRight,
                                                 2 * bodyRect.width() - bodyMetrics.averageCharWidth() * 4));

        painter->setFont(ThemeFonts::caption2());
        painter->setPen(selected ? primary : SemanticColors::withOpacity(SemanticColors::primary(pal), 0.3));
        // The height runs to the bottom of the area, counting its last row: with the body ending
        // at 53 and the area at 71 it is 71 - 53 - 4 = 14, rows 58 to 71.
        painter->drawText(QRect(area.left(), bodyRect.bottom() + 5, area.width(), area.bottom() - bodyRect.bottom() - 4),
                          Qt::AlignLeft | Qt::AlignTop, index.data(NotesListModel::DateTextRole).toString());
        painter->restore();
    }

private:
    std::function<QColor()> m_accent;
};

} // namespace

// Fills in the delete question only; the export dialogs keep their default-constructed value. The
// question does not block: the answer comes through the callback after confirmDelete has returned.
NotesView::Dialogs NotesView::systemDialogs()
{
    Dialogs dialogs;
    dialogs.confirmDelete = [](QWidget *parent, std::function<void(bool)> answer) {
        auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Delete this note?"),
                                    QStringLiteral("Delete this note?"), QMessageBox::NoButton, parent);
        // The box is created with new and closed by the user, so it has to free itself; nobody
        // else holds it.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setTextFormat(Qt::PlainText);
        box->setInformativeText(
            LocalizedStrings::linuxWording(QStringLiteral("This permanently deletes the note from this Mac.")));
        QPushButton *remove = box->addButton(QStringLiteral("Delete Note"), QMessageBox::DestructiveRole);
        setTextColor(remove, kRed);
        QPushButton *cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        // Cancel is both the default and the escape button, so neither Return on the fresh dialog
        // nor Escape deletes the note.
        box->setDefaultButton(cancel);
        box->setEscapeButton(cancel);
        box->setWindowModality(Qt::WindowModal);
        // The clicked button is compared, not the result code. Closing the box by any way other
        // than "Delete Note" therefore answers false, and the model gets its cancel.
        QObject::connect(box, &QMessageBox::finished, box,
                         [box, remove, answer] { answer(box->clickedButton() == remove); });
        box->open();
    };
    return dialogs;
}

NotesView::NotesView(NoteStore &noteStore, DictationCoordinator &coordinator, AppSettings &settings, QWidget *parent,
                     Dialogs dialogs, NotesScheduler *scheduler)
    : QWidget(parent)
    , m_model(noteStore, coordinator, settings, scheduler)
    , m_settings(settings)
    , m_dialogs(std::move(dialogs))
{
    setObjectName(QStringLiteral("notesPage"));
    setWindowTitle(QStringLiteral("Notes"));
    // Must exist before the columns are built: buildNotesColumn hands it to the list view and
    // connects to its signals.
    m_listModel = new NotesListModel(noteStore, this);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *stage = new QuilvoFloatingStage(this);
    outer->addWidget(stage);
    // The stage cuts what does not fit; the window must leave room for both
    // columns instead.
    setMinimumWidth(notesColumnMinimumWidth + columnSpacing + editorMinimumWidth + 2 * pagePadding
                    + 2 * QuilvoFloatingStage::inset);
    auto *content = new QWidget(stage->surface());
    stage->contentLayout()->addWidget(content);
    auto *page = new QVBoxLayout(content);
    page->setContentsMargins(pagePadding, 20, pagePadding, pagePadding);
    page->setSpacing(16);
    page->addWidget(buildToolbar());
    auto *columns = new QHBoxLayout;
    columns->setSpacing(columnSpacing);
    columns->addWidget(buildNotesColumn());
    // Only the editor has a stretch, so extra width goes to it while the notes column stays at its
    // preferred width.
    columns->addWidget(buildEditorColumn(), 1);
    page->addLayout(columns, 1);

    // The editor is refreshed as well, because its date and pin come from the stored note, which
    // may have changed along with the list.
    connect(&m_model, &NotesPageModel::listChanged, this, [this] {
        refreshList();
        refreshEditor();
    });
    connect(&m_model, &NotesPageModel::selectedNoteIDChanged, this, [this] {
        refreshSelection();
        refreshEditor();
    });
    connect(&m_model, &NotesPageModel::draftTitleChanged, this, [this](const QString &title) {
        // While the user types, the field already holds the text the model reports back. Setting
        // it again would throw the cursor to the end and clear the undo history, so only a real
        // difference, such as another note's title, is written.
        if (m_title->text() != title) {
            const QSignalBlocker block(m_title);
            m_title->setText(title);
        }
    });
    connect(&m_model, &NotesPageModel::draftBodyChanged, this, [this](const QString &body) {
        // Same guard as for the title: setPlainText would reset the cursor and the undo history on
        // every key press. The flag is needed because the body's textChanged also fires for text
        // set by the program.
        if (m_body->toPlainText() != body) {
            m_syncing = true;
            m_body->setPlainText(body);
            m_syncing = false;
        }
        // Outside the condition, since the counts must also be updated when the text came from the
        // body field itself.
        refreshFooter();
    });
    connect(&m_model, &NotesPageModel::isSavedChanged, this, &NotesView::refreshFooter);
    connect(&m_model, &NotesPageModel::isConfirmingDeleteChanged, this, [this](bool confirming) {
        // Only the change to true opens the dialog. The change back to false follows from an
        // answer and needs nothing from the page.
        if (confirming)
            askToDelete();
    });
    connect(&m_model, &NotesPageModel::focusRequested, this, [this](NotesPageModel::FocusedField field) {
        if (field == NotesPageModel::FocusedField::title)
            m_title->setFocus(Qt::OtherFocusReason);
        else
            m_body->setFocus(Qt::OtherFocusReason);
    });
    connect(&m_model, &NotesPageModel::voiceMemoChanged, this, &NotesView::refreshVoiceMemo);
    connect(&m_model, &NotesPageModel::meterChanged, this, &NotesView::refreshMeter);
    // Two places paint with the accent: the pins, which need a repaint of the list, and the voice
    // memo button, whose style sheet has the colour written into it and has to be built again.
    connect(&settings, &AppSettings::effectiveColorsChanged, this, [this] { m_list->viewport()->update(); refreshVoiceMemo(); });

    refreshList();
    refreshSelection();
    refreshEditor();
    refreshVoiceMemo();
    refreshFooter();
}

NotesView::~NotesView()
{
    // The model still writes a waiting draft as it goes; the widgets need not follow.
    m_model.disconnect(this);
}

void NotesView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, as when the window is minimised or restored.
    // The page counts as shown or hidden only when the application itself does it, for example by
    // switching pages.
    if (!event->spontaneous())
        m_model.pageShown();
}

void NotesView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Minimising the window therefore does not count as leaving the note; the waiting save still
    // runs on its delay.
    if (!event->spontaneous())
        m_model.pageHidden();
}

QWidget *NotesView::buildToolbar()
{
    auto *bar = new QWidget(this);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    m_search = new QLineEdit(bar);
    m_search->setObjectName(QStringLiteral("notesSearch"));
    m_search->setPlaceholderText(QStringLiteral("Search notes"));
    m_search->setClearButtonEnabled(true);
    m_search->setMaximumWidth(300);
    // Typing and the clear button both arrive here, and every change is passed on at once; this
    // side adds no delay.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) { m_model.setSearchText(text); });
    row->addWidget(m_search);
    row->addStretch(1);

    auto *newNote = new QPushButton(symbolIcon(QStringLiteral("plus"), SemanticColors::primary(palette())),
                                    QStringLiteral("New Note"), bar);
    newNote->setObjectName(QStringLiteral("newNote"));
    connect(newNote, &QPushButton::clicked, this, [this] { m_model.createNote(); });
    // Anywhere in the window while the page is shown: right after Notes is
    // chosen the focus is still in the sidebar.
    auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_N), this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] { m_model.createNote(); });
    row->addWidget(newNote);

    // Kept in a member, unlike "New Note", because refreshVoiceMemo enables and disables it.
    m_newVoiceMemo = new QPushButton(symbolIcon(QStringLiteral("mic.fill"), SemanticColors::primary(palette())),
                                     QStringLiteral("New Voice Memo"), bar);
    m_newVoiceMemo->setObjectName(QStringLiteral("newVoiceMemo"));
    m_newVoiceMemo->setToolTip(QStringLiteral(
        "One-tap long capture into Notes. Speakers mute while listening when that preference is on."));
    connect(m_newVoiceMemo, &QPushButton::clicked, this, [this] { m_model.createVoiceMemo(); });
    row->addWidget(m_newVoiceMemo);
    return bar;
}

QWidget *NotesView::buildNotesColumn()
{
    // 300 wide where there is room; narrower, down to 240, so that the
    // editor keeps its 420 in a window at its minimum size.
    auto *card = new ColumnCard(this);
    card->preferredWidth = notesColumnWidth;
    card->setMinimumWidth(notesColumnMinimumWidth);
    card->setMaximumWidth(notesColumnWidth);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_count = label(QString(), ThemeFonts::caption(), card, true);
    m_count->setObjectName(QStringLiteral("notesCount"));
    m_count->setContentsMargins(16, 10, 16, 6);
    column->addWidget(m_count);

    m_error = label(QString(), ThemeFonts::caption(), card);
    m_error->setObjectName(QStringLiteral("notesError"));
    m_error->setWordWrap(true);
    m_error->setContentsMargins(12, 12, 12, 12);
    setTextColor(m_error, kRed);
    column->addWidget(m_error);
    m_retry = new QPushButton(QStringLiteral("Retry saving"), card);
    m_retry->setObjectName(QStringLiteral("retrySaving"));
    connect(m_retry, &QPushButton::clicked, this, [this] { m_model.retrySaving(); });
    column->addWidget(m_retry, 0, Qt::AlignLeft);

    auto *exportAll = new QPushButton(QStringLiteral("Export all notes…"), card);
    exportAll->setObjectName(QStringLiteral("exportAllNotes"));
    connect(exportAll, &QPushButton::clicked, this, [this] { m_model.exportAllNotes(m_dialogs.exports); });
    column->addWidget(exportAll, 0, Qt::AlignLeft);
    m_loadMore = new QPushButton(QStringLiteral("Load more notes"), card);
    m_loadMore->setObjectName(QStringLiteral("loadMoreNotes"));
    connect(m_loadMore, &QPushButton::clicked, this, [this] { m_model.loadMore(); });
    column->addWidget(m_loadMore, 0, Qt::AlignLeft);
    for (QPushButton *button : {m_retry, exportAll, m_loadMore})
        button->setContentsMargins(12, 12, 12, 12);
    column->addWidget(divider(card));

    // The order in which the pages are added is the index refreshList switches by: 0 the list, 1
    // "No Notes", 2 the search without results.
    m_listStack = new QStackedWidget(card);
    m_list = new QListView(m_listStack);
    m_list->setObjectName(QStringLiteral("notesList"));
    // This also creates the view's selection model, so the currentChanged connection below has to
    // come later and would be lost with another setModel.
    m_list->setModel(m_listModel);
    m_list->setItemDelegate(new NoteRowDelegate([this] { return colorFromHex(m_settings.effectiveAccentHex()); }, m_list));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setAttribute(Qt::WA_TranslucentBackground);
    // Together with the translucent attribute this keeps the list from painting a background over
    // the card's plate.
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(m_list, &QListView::customContextMenuRequested, this, &NotesView::showListMenu);
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &current) {
        // Two changes are not a choice by the user: those refreshSelection makes, and the loss of
        // the current row. Passing on the latter would drop the selected note whenever the list
        // has no row for it.
        if (m_syncing || !current.isValid())
            return;
        m_model.setSelectedNoteID(m_listModel->idAt(current.row()));
    });
    // A reset drops the view's current row, so the model's selection has to be put back. Connected
    // after setModel, this runs after the view has handled the reset itself.
    connect(m_listModel, &QAbstractItemModel::modelReset, this, &NotesView::refreshSelection);
    m_listStack->addWidget(m_list);
    m_listStack->addWidget(unavailableView(QStringLiteral("No Notes"), QStringLiteral("note.text"), QString(), m_listStack));
    m_listStack->addWidget(unavailableView(QString(), QStringLiteral("magnifyingglass"),
                                           QStringLiteral("Check the spelling or try a new search."), m_listStack,
                                           &m_noResults));
    column->addWidget(m_listStack, 1);
    return card;
}

QWidget *NotesView::buildEditorColumn()
{
    auto *card = new ColumnCard(this);
    card->setMinimumWidth(editorMinimumWidth);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    // Created before its pages, because both builders use it as their parent. Page 0 is the empty
    // state and page 1 the editor, as refreshEditor expects.
    m_editorStack = new QStackedWidget(card);
    m_editorStack->addWidget(buildEmptyEditor());
    m_editorStack->addWidget(buildEditor());
    column->addWidget(m_editorStack);
    return card;
}

QWidget *NotesView::buildEmptyEditor()
{
    QWidget *view = unavailableView(QStringLiteral("No Note Selected"), QStringLiteral("note.text"),
                                    QStringLiteral("Start a typed note, or capture a voice memo — speakers mute while you talk."),
                                    m_editorStack);
    view->setObjectName(QStringLiteral("emptyEditor"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *newNote = new QPushButton(QStringLiteral("New Note"), view);
    newNote->setObjectName(QStringLiteral("emptyEditorNewNote"));
    newNote->setDefault(true);
    connect(newNote, &QPushButton::clicked, this, [this] { m_model.createNote(); });
    auto *newMemo = new QPushButton(QStringLiteral("New Voice Memo"), view);
    newMemo->setObjectName(QStringLiteral("emptyEditorNewVoiceMemo"));
    connect(newMemo, &QPushButton::clicked, this, [this] { m_model.createVoiceMemo(); });
    buttons->addWidget(newNote);
    buttons->addWidget(newMemo);
    buttons->addStretch(1);
    // The cast relies on unavailableView giving its view a QVBoxLayout.
    auto *layout = static_cast<QVBoxLayout *>(view->layout());
    // Puts the buttons before the closing stretch, so that they are centred with the text. With
    // stretch, icon, heading, detail and stretch the count is 5 and the buttons go in at 4.
    layout->insertLayout(layout->count() - 1, buttons);
    return view;
}

QWidget *NotesView::buildEditor()
{
    auto *editor = new QWidget(m_editorStack);
    editor->setObjectName(QStringLiteral("noteEditor"));
    // The editor covers the card with the window colour; the title and the body are transparent
    // and show this background.
    editor->setAutoFillBackground(true);
    editor->setBackgroundRole(QPalette::Window);
    auto *column = new QVBoxLayout(editor);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *top = new QWidget(editor);
    top->setFixedHeight(42);
    auto *bar = new QHBoxLayout(top);
    bar->setContentsMargins(22, 0, 22, 0);
    bar->setSpacing(10);
    m_date = label(QString(), ThemeFonts::caption(), top, true);
    m_date->setObjectName(QStringLiteral("noteDate"));
    bar->addWidget(m_date, 1);
    m_meter = new QWidget(top);
    auto *meter = new QHBoxLayout(m_meter);
    meter->setContentsMargins(0, 0, 0, 0);
    meter->setSpacing(10);
    m_level = new QProgressBar(m_meter);
    // The progress bar takes whole numbers, so the level from 0 to 1 is shown in thousandths.
    m_level->setRange(0, 1000);
    m_level->setTextVisible(false);
    m_level->setFixedSize(72, 6);
    QPalette levelPalette = m_level->palette();
    levelPalette.setColor(QPalette::Highlight, kRed);
    m_level->setPalette(levelPalette);
    meter->addWidget(m_level);
    // Digits of equal width keep the elapsed time from shifting its neighbours each second. The
    // style hint picks a fixed-width font where no family has this name. The banner's time uses
    // the same font.
    QFont mono = ThemeFonts::caption(QFont::Medium);
    mono.setStyleHint(QFont::Monospace);
    mono.setFamily(QStringLiteral("monospace"));
    m_elapsed = label(QString(), mono, m_meter, true);
    m_elapsed->setObjectName(QStringLiteral("recordingElapsed"));
    meter->addWidget(m_elapsed);
    bar->addWidget(m_meter);
    // Beside the button while a note take is transcribing.
    m_spinner = new TranscribingSpinner(SemanticColors::secondary(palette()), 0.6, top);
    bar->addWidget(m_spinner);
    m_voiceMemo = new QPushButton(top);
    m_voiceMemo->setObjectName(QStringLiteral("voiceMemoButton"));
    // The press is passed on whatever the label says; what it does is the model's decision, so the
    // handler need not change when the label does.
    connect(m_voiceMemo, &QPushButton::clicked, this, [this] { m_model.pressVoiceMemoButton(); });
    bar->addWidget(m_voiceMemo);
    m_pin = new QToolButton(top);
    m_pin->setObjectName(QStringLiteral("pinNote"));
    m_pin->setAutoRaise(true);
    m_pin->setIconSize(QSize(22, 22));
    connect(m_pin, &QToolButton::clicked, this, [this] { m_model.togglePinSelected(); });
    bar->addWidget(m_pin);
    auto *remove = new QToolButton(top);
    remove->setObjectName(QStringLiteral("deleteNote"));
    remove->setAutoRaise(true);
    remove->setIconSize(QSize(22, 22));
    remove->setIcon(symbolIcon(QStringLiteral("trash"), kRed, 22));
    remove->setToolTip(QStringLiteral("Delete note"));
    // Deletes nothing yet: the model announces that it is confirming, askToDelete puts the
    // question, and the answer goes back through confirmDelete or cancelDelete.
    connect(remove, &QToolButton::clicked, this, [this] { m_model.requestDeleteSelected(); });
    bar->addWidget(remove);
    column->addWidget(top);

    m_banner = new QWidget(editor);
    m_banner->setObjectName(QStringLiteral("voiceMemoBanner"));
    m_banner->setAutoFillBackground(true);
    QPalette bannerPalette = m_banner->palette();
    // The colour is mostly transparent, so the automatic fill tints the editor's background
    // instead of replacing it.
    bannerPalette.setColor(QPalette::Window, SemanticColors::withOpacity(kRed, 0.08));
    m_banner->setPalette(bannerPalette);
    auto *banner = new QHBoxLayout(m_banner);
    banner->setContentsMargins(22, 10, 22, 10);
    banner->setSpacing(10);
    m_bannerDot = new QLabel(m_banner);
    m_bannerDot->setFixedSize(8, 8);
    banner->addWidget(m_bannerDot);
    auto *words = new QVBoxLayout;
    words->setSpacing(2);
    m_bannerTitle = label(QString(), ThemeFonts::caption(QFont::DemiBold), m_banner);
    m_bannerDetail = label(QString(), ThemeFonts::caption2(), m_banner, true);
    m_bannerDetail->setWordWrap(true);
    words->addWidget(m_bannerTitle);
    words->addWidget(m_bannerDetail);
    banner->addLayout(words, 1);
    m_bannerElapsed = label(QString(), mono, m_banner, true);
    banner->addWidget(m_bannerElapsed);
    column->addWidget(m_banner);
    column->addWidget(divider(editor));

    m_title = new QLineEdit(editor);
    m_title->setObjectName(QStringLiteral("noteTitle"));
    m_title->setPlaceholderText(QStringLiteral("Untitled Note"));
    m_title->setFrame(false);
    m_title->setFont(ThemeFonts::system(26, QFont::DemiBold));
    m_title->setTextMargins(0, 0, 0, 0);
    m_title->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    // textEdited is emitted for the user's edits and not for setText, so loading a title cannot
    // come back as an edit of the draft.
    connect(m_title, &QLineEdit::textEdited, this, [this](const QString &text) { m_model.setDraftTitle(text); });
    auto *titleBox = new QVBoxLayout;
    titleBox->setContentsMargins(28, 24, 28, 14);
    titleBox->addWidget(m_title);
    column->addLayout(titleBox);

    m_body = new QPlainTextEdit(editor);
    m_body->setObjectName(QStringLiteral("noteBody"));
    m_body->setFrameShape(QFrame::NoFrame);
    m_body->setFont(ThemeFonts::system(13));
    m_body->viewport()->setAutoFillBackground(false);
    m_body->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    // The body has no signal for the user's edits alone. Without the flag, loading a note would
    // hand its text to the model as an edit.
    connect(m_body, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_syncing)
            m_model.setDraftBody(m_body->toPlainText());
    });
    auto *bodyBox = new QVBoxLayout;
    bodyBox->setContentsMargins(24, 0, 24, 12);
    bodyBox->addWidget(m_body);
    column->addLayout(bodyBox, 1);
    column->addWidget(divider(editor));

    auto *footer = new QWidget(editor);
    footer->setFixedHeight(38);
    auto *row = new QHBoxLayout(footer);
    row->setContentsMargins(22, 0, 22, 0);
    row->setSpacing(14);
    m_words = label(QString(), ThemeFonts::caption(), footer, true);
    m_words->setObjectName(QStringLiteral("wordCount"));
    m_characters = label(QString(), ThemeFonts::caption(), footer, true);
    m_characters->setObjectName(QStringLiteral("characterCount"));
    row->addWidget(m_words);
    row->addWidget(m_characters);
    row->addStretch(1);
    auto *exportDraft = new QPushButton(QStringLiteral("Export this draft…"), footer);
    exportDraft->setObjectName(QStringLiteral("exportDraft"));
    exportDraft->setFont(ThemeFonts::caption());
    connect(exportDraft, &QPushButton::clicked, this, [this] { m_model.exportDraft(m_dialogs.exports); });
    row->addWidget(exportDraft);
    auto *savedRow = new QHBoxLayout;
    savedRow->setSpacing(4);
    m_savedSymbol = new QLabel(footer);
    savedRow->addWidget(m_savedSymbol);
    m_saved = label(QString(), ThemeFonts::caption(), footer, true);
    m_saved->setObjectName(QStringLiteral("savedIndicator"));
    savedRow->addWidget(m_saved);
    row->addLayout(savedRow);
    column->addWidget(footer);
    return editor;
}

// Reads the model and the store afresh, so it can run at any time and in any order with the other
// refreshes.
void NotesView::refreshList()
{
    const NoteStore &store = m_model.noteStore();
    m_count->setText(m_model.countLine());
    const QString error = store.lastError();
    m_error->setText(error);
    m_error->setVisible(!error.isEmpty());
    // Separate from the error text: an error about notes that cannot be read is shown without the
    // button, as there is nothing to save again.
    m_retry->setVisible(m_model.showsRetrySaving());
    m_loadMore->setVisible(store.hasMore());
    switch (m_model.listContent()) {
    case NotesPageModel::ListContent::list:
        m_listStack->setCurrentIndex(0);
        break;
    case NotesPageModel::ListContent::noNotes:
        m_listStack->setCurrentIndex(1);
        break;
    case NotesPageModel::ListContent::noSearchResults:
        // The text is filled in by a single arg() call, so a "%1" typed into the search is shown
        // as it is and not replaced.
        m_noResults->setText(QStringLiteral("No Results for “%1”").arg(m_model.searchText()));
        m_listStack->setCurrentIndex(2);
        break;
    }
}

// Carries the model's selection over to the list, never the other way: the flag silences the
// list's own currentChanged meanwhile.
void NotesView::refreshSelection()
{
    const std::optional<QUuid> id = m_model.selectedNoteID();
    const int row = id ? m_listModel->rowOf(*id) : -1;
    m_syncing = true;
    // Row -1 means that no note is selected or that the selected one is not in the list, say
    // because a search hides it. The highlight goes, but the model keeps its selection.
    if (row < 0)
        m_list->selectionModel()->clear();
    else
        m_list->selectionModel()->setCurrentIndex(m_listModel->index(row), QItemSelectionModel::ClearAndSelect);
    m_syncing = false;
}

void NotesView::refreshEditor()
{
    const bool selected = m_model.selectedNoteID().has_value();
    // Decided by the id and not by the listed note, so the editor stays open on a note that the
    // search hides. currentNote() is empty then, and the date is left blank.
    m_editorStack->setCurrentIndex(selected ? 1 : 0);
    const std::optional<NoteEntry> note = m_model.currentNote();
    m_date->setText(note ? NotesPageModel::noteDateText(note->updatedAt) : QString());
    const bool pinned = note && note->isPinned;
    m_pin->setIcon(symbolIcon(pinned ? QStringLiteral("pin.fill") : QStringLiteral("pin"),
                              SemanticColors::primary(palette()), 22));
    m_pin->setToolTip(pinned ? QStringLiteral("Unpin note") : QStringLiteral("Pin note"));
    // Which buttons, banner and counts apply depends on the note in the editor too, so a change of
    // selection refreshes them along with the rest.
    refreshVoiceMemo();
    refreshFooter();
}

// Sets everything that depends on the state of a voice memo: the editor's button, the toolbar's,
// the spinner, the banner, the meter and the body's placeholder.
void NotesView::refreshVoiceMemo()
{
    const NotesPageModel::VoiceMemoButton button = m_model.voiceMemoButton();
    using Label = NotesPageModel::VoiceMemoButton::Label;
    const QColor tint = button.redTint ? kRed : colorFromHex(m_settings.effectiveAccentHex());
    switch (button.label) {
    case Label::voiceMemo:
        m_voiceMemo->setText(QStringLiteral("Voice Memo"));
        m_voiceMemo->setIcon(symbolIcon(QStringLiteral("mic.fill"), Qt::white));
        break;
    case Label::stop:
        m_voiceMemo->setText(QStringLiteral("Stop"));
        m_voiceMemo->setIcon(symbolIcon(QStringLiteral("stop.fill"), Qt::white));
        break;
    case Label::transcribing:
        m_voiceMemo->setText(QStringLiteral("Transcribing"));
        // No icon here, as the spinner beside the button takes its place.
        m_voiceMemo->setIcon(QIcon());
        break;
    }
    m_spinner->setVisible(button.label == Label::transcribing);
    // The disabled colour is the same tint with transparency, so it has to be written as HexArgb;
    // plain name() leaves the alpha out. The enabled one is opaque, and kRed for instance becomes
    // #ff3b30.
    m_voiceMemo->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 6px; "
                                              "padding: 3px 10px; } QPushButton:disabled { background: %2; }")
                                   .arg(tint.name(), SemanticColors::withOpacity(tint, 0.4).name(QColor::HexArgb)));
    m_voiceMemo->setEnabled(!button.disabled);
    m_voiceMemo->setToolTip(button.help);
    m_newVoiceMemo->setEnabled(m_model.canStartVoiceMemoFromToolbar());

    const NotesPageModel::VoiceMemoBanner banner = m_model.voiceMemoBanner();
    m_banner->setVisible(banner.visible);
    m_bannerTitle->setText(banner.title);
    m_bannerDetail->setText(banner.detail);
    // 16 pixels at a ratio of 2 make the 8 x 8 dot the label is fixed to. It is painted anew each
    // time because its opacity comes from the model.
    QPixmap dot(16, 16);
    dot.setDevicePixelRatio(2);
    dot.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is handed to the label.
        QPainter painter(&dot);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(SemanticColors::withOpacity(kRed, banner.dotOpacity));
        painter.drawEllipse(QRectF(0, 0, 8, 8));
    }
    m_bannerDot->setPixmap(dot);
    m_meter->setVisible(m_model.isNoteTakeRecording());
    m_body->setPlaceholderText(m_model.bodyPlaceholder());
    refreshMeter();
}

// Kept apart from refreshVoiceMemo because the level and the time change all through a recording;
// this way no icon, style sheet or banner is rebuilt for each step.
void NotesView::refreshMeter()
{
    // A level of 0.42 sets 420. QProgressBar ignores a value outside its range, so a level above 1
    // would leave the bar where it was.
    m_level->setValue(int(m_model.audioLevel() * 1000));
    const QString elapsed = m_model.recordingDurationText();
    m_elapsed->setText(elapsed);
    m_bannerElapsed->setText(elapsed);
}

void NotesView::refreshFooter()
{
    // The counts come from the model's draft and not from the fields, so they are right even
    // before a field has taken over a new text.
    m_words->setText(QString::number(m_model.wordCount()) + QStringLiteral(" words"));
    m_characters->setText(QString::number(m_model.characterCount()) + QStringLiteral(" characters"));
    const NotesPageModel::SavedIndicator saved = m_model.savedIndicator();
    m_saved->setText(saved.text);
    m_savedSymbol->setPixmap(symbolIcon(saved.symbol, SemanticColors::secondary(palette()), 12).pixmap(12, 12));
}

void NotesView::showListMenu(const QPoint &position)
{
    // The position of the request is in the viewport's coordinates, as indexAt expects; mapping it
    // to the screen below has to go through the viewport as well.
    const QModelIndex index = m_list->indexAt(position);
    if (!index.isValid())
        return;
    // The actions keep the note's id and not its row: popup() returns at once, and the list may be
    // reordered or reloaded while the menu is open.
    const QUuid id = m_listModel->idAt(index.row());
    const bool pinned = index.data(NotesListModel::PinnedRole).toBool();
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(symbolIcon(QStringLiteral("pin"), SemanticColors::primary(palette())),
                    pinned ? QStringLiteral("Unpin") : QStringLiteral("Pin"), this,
                    [this, id] { m_model.togglePinFromList(id); });
    // Whether a question comes first is up to the model: the selected note goes through
    // askToDelete, any other is deleted at once.
    QAction *remove = menu->addAction(symbolIcon(QStringLiteral("trash"), kRed), QStringLiteral("Delete"), this,
                                      [this, id] { m_model.deleteFromList(id); });
    remove->setObjectName(QStringLiteral("deleteFromList"));
    menu->popup(m_list->viewport()->mapToGlobal(position));
}

void NotesView::askToDelete()
{
    // Without a dialog nobody could answer, and the model would go on waiting for a confirmation.
    // Cancelling keeps the note.
    if (!m_dialogs.confirmDelete) {
        m_model.cancelDelete();
        return;
    }
    // The answer may come long after this method has returned. If the page has been destroyed by
    // then, its model has gone with it, and the answer is dropped.
    QPointer<NotesView> self(this);
    m_dialogs.confirmDelete(this, [self](bool confirmed) {
        if (!self)
            return;
        if (confirmed)
            self->m_model.confirmDelete();
        else
            self->m_model.cancelDelete();
    });
}
