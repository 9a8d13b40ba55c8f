/*
 * Shows the model's filtered entries as cards and lays them out by hand in centred columns. Each
 * card holds its own copy of an entry and sends clicks, hover and menu choices to the model; it
 * stores no selection, but reads it back from the model when it refreshes or paints. A changed
 * list needs rebuild(), which replaces the cards, while a change of selection or hover needs only
 * refreshCards() or refreshCard(). Measuring and placing share one routine, place(), so the height
 * reported to the parent layout matches the rows as they are set.
 */
#include "DictionaryWordGrid.h"

#include "Dictionary/DictionaryPageModel.h"
#include "Theme/ElidedLabel.h"
#include "Theme/SystemSymbols.h"
#include "Theme/ThemeStyle.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int cardPadding = 14;

// The text appears as it stands; with QLabel's default format, a text holding tags could be drawn
// as rich text.
QLabel *plainGridLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// A text of at most `lines` lines that ends in "…" when it needs more.
ElidedLabel *limitedLabel(const QString &text, int lines, QWidget *parent)
{
    auto *label = new ElidedLabel(lines, parent);
    label->setFullText(text);
    return label;
}

QPixmap symbolPixmap(const QString &symbol, const QColor &color, int size)
{
    return SystemSymbols::icon(symbol, color, size).pixmap(size, size);
}

} // namespace

// The entry is copied, so a card shows what it was built from until the grid rebuilds. The accent
// is a function, not a colour: refresh and paint call it again and so pick up a new accent. The
// two refresh calls come last because they write to m_icon and m_select.
DictionaryWordCard::DictionaryWordCard(DictionaryPageModel &model, const DictionaryEntry &entry,
                                       std::function<QColor()> accent, QWidget *parent)
    : QWidget(parent), m_model(model), m_entry(entry), m_accent(std::move(accent))
{
    setObjectName(QStringLiteral("dictionaryWordCard"));
    setAttribute(Qt::WA_Hover);
    setToolTip(DictionaryPageModel::tooltip(entry));
    setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    const DictionaryEntryKind kind = DictionaryPageModel::kindOf(entry);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(cardPadding, cardPadding, cardPadding, cardPadding);
    column->setSpacing(8);

    auto *top = new QHBoxLayout;
    top->setSpacing(8);
    m_icon = new QLabel(this);
    top->addWidget(m_icon, 0, Qt::AlignTop);
    m_spoken = limitedLabel(entry.spoken, 2, this);
    m_spoken->setObjectName(QStringLiteral("dictionarySpoken"));
    m_spoken->setFont(ThemeFonts::system(13, QFont::Medium));
    top->addWidget(m_spoken, 1, Qt::AlignTop);
    m_select = new QToolButton(this);
    m_select->setObjectName(QStringLiteral("dictionarySelectButton"));
    m_select->setAutoRaise(true);
    m_select->setIconSize(QSize(16, 16));
    // The button takes its own left clicks, so this toggles the entry without also reaching
    // mouseReleaseEvent() and clickCard().
    connect(m_select, &QToolButton::clicked, this, [this] { m_model.toggleSelection(m_entry.id); });
    top->addWidget(m_select, 0, Qt::AlignTop);
    column->addLayout(top);

    if (kind == DictionaryEntryKind::snippet) {
        auto *tag = plainGridLabel(QStringLiteral("Snippet"), this);
        tag->setObjectName(QStringLiteral("dictionarySnippetTag"));
        tag->setFont(ThemeFonts::caption2(QFont::DemiBold));
        QPalette palette = tag->palette();
        palette.setColor(QPalette::WindowText, m_accent());
        tag->setPalette(palette);
        column->addWidget(tag);
    }
    if (DictionaryPageModel::showsReplacement(entry)) {
        auto *replacement = limitedLabel(entry.replacement, kind == DictionaryEntryKind::snippet ? 4 : 2, this);
        replacement->setObjectName(QStringLiteral("dictionaryReplacement"));
        replacement->setFont(ThemeFonts::caption());
        replacement->setForegroundRole(SemanticColors::secondaryRole);
        column->addWidget(replacement);
    }
    // A card can be taller than its content, since a row takes the height of its tallest card. The
    // stretch puts the spare space below the text.
    column->addStretch(1);
    refreshSymbol();
    refresh();
}

// A pixmap has its colour drawn in, so a new palette or accent shows only after this runs. The
// green of an auto-added entry is fixed and follows neither.
void DictionaryWordCard::refreshSymbol()
{
    const QColor accent = m_accent();
    const QColor secondary = SemanticColors::secondary(palette());
    switch (DictionaryPageModel::kindOf(m_entry)) {
    case DictionaryEntryKind::snippet:
        m_icon->setPixmap(symbolPixmap(QStringLiteral("text.badge.plus"), accent, 12));
        break;
    case DictionaryEntryKind::autoAdded:
        m_icon->setPixmap(symbolPixmap(QStringLiteral("sparkles"), QColor(52, 199, 89), 12));
        break;
    case DictionaryEntryKind::manual:
        m_icon->setPixmap(symbolPixmap(QStringLiteral("pencil.line"), secondary, 12));
        break;
    }
}

void DictionaryWordCard::refresh()
{
    const QColor accent = m_accent();
    const QColor secondary = SemanticColors::secondary(palette());
    const bool selected = m_model.isSelected(m_entry.id);
    m_select->setVisible(m_model.isHighlighted(m_entry.id));
    // isHidden() looks at the button's own flag. isVisible() would also be false while the card is
    // not yet shown, as in the constructor, and a selected card would then appear without its
    // icon. The early return still repaints, because the border may have just lost its selected
    // look.
    if (m_select->isHidden()) {
        update();
        return;
    }
    m_select->setIcon(selected ? SystemSymbols::icon(QStringLiteral("checkmark.circle.fill"), accent)
                               : SystemSymbols::icon(QStringLiteral("circle"), SemanticColors::withOpacity(secondary, 0.7)));
    m_select->setToolTip(selected ? QStringLiteral("Deselect") : QStringLiteral("Select"));
    update();
}

// Cards are at least 72 high. The minimum also covers the -1 a layout returns when its height does
// not depend on its width.
int DictionaryWordCard::heightForWidth(int width) const
{
    return std::max(72, layout()->heightForWidth(width));
}

QSize DictionaryWordCard::sizeHint() const
{
    return QSize(DictionaryWordGrid::minimumColumn, heightForWidth(DictionaryWordGrid::minimumColumn));
}

void DictionaryWordCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool selected = m_model.isSelected(m_entry.id);
    // The extra pixel left free at the bottom is where the shadow, the same shape moved down by 1,
    // shows.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -2);
    QPainterPath shape;
    shape.addRoundedRect(box, 14, 14);
    painter.fillPath(shape.translated(0, 1), QColor(0, 0, 0, 10));
    painter.fillPath(shape, SemanticColors::controlBackground(palette()));
    const qreal line = selected ? 1.5 : 1.0;
    const QColor border = selected ? SemanticColors::withOpacity(m_accent(), 0.55)
                                   : SemanticColors::withOpacity(SemanticColors::primary(palette()), 0.08);
    painter.setPen(QPen(border, line));
    // A pen draws half its width on each side of the path, so the outline moves in by that half:
    // 0.75 for the selected 1.5 line. The border then stays inside the filled box.
    painter.drawRoundedRect(box.adjusted(line / 2, line / 2, -line / 2, -line / 2), 14, 14);
}

// Qt sends the release to the widget that got the press, even when the pointer has left it. The
// rect test lets the user drag off a card to call off the click.
void DictionaryWordCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        // The model may rebuild the grid (and delete this card) while it handles the click.
        const DictionaryEntry entry = m_entry;
        DictionaryPageModel &model = m_model;
        event->accept();
        model.clickCard(entry);
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void DictionaryWordCard::enterEvent(QEnterEvent *event)
{
    m_model.hoverEntered(m_entry.id);
    QWidget::enterEvent(event);
}

void DictionaryWordCard::leaveEvent(QEvent *event)
{
    m_model.hoverLeft(m_entry.id);
    QWidget::leaveEvent(event);
}

QMenu *DictionaryWordCard::buildContextMenu()
{
    // Parentless: a Delete rebuilds the grid, and this card with it, while
    // the menu's action still runs.
    auto *menu = new QMenu;
    // With no parent to free it, the menu deletes itself when it closes. A caller that builds one
    // without showing it has to delete it.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The actions hold a guarded model pointer and an entry copy, never the card, and their
    // connections belong to the menu. They still work after the card is gone and do nothing once
    // the model is.
    QPointer<DictionaryPageModel> model = &m_model;
    const DictionaryEntry entry = m_entry;
    menu->addAction(QStringLiteral("Edit"), menu, [model, entry] {
        if (model)
            model->beginEdit(entry);
    });
    menu->addAction(m_model.isSelected(entry.id) ? QStringLiteral("Deselect") : QStringLiteral("Select"), menu,
                    [model, entry] {
                        if (model)
                            model->toggleSelection(entry.id);
                    });
    menu->addSeparator();
    QAction *remove = menu->addAction(QStringLiteral("Delete"), menu, [model, entry] {
        if (model)
            model->deleteEntry(entry.id);
    });
    remove->setObjectName(QStringLiteral("destructive"));
    return menu;
}

void DictionaryWordCard::contextMenuEvent(QContextMenuEvent *event)
{
    // popup() returns at once, so no nested event loop runs inside this card's event handler.
    buildContextMenu()->popup(event->globalPos());
}

// ---------------------------------------------------------------------------

DictionaryWordGrid::DictionaryWordGrid(DictionaryPageModel &model, std::function<QColor()> accent, QWidget *parent)
    : QWidget(parent), m_model(model), m_accent(std::move(accent))
{
    setObjectName(QStringLiteral("dictionaryWordGrid"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    rebuild();
}

// Old cards are hidden at once, since deleteLater() leaves them alive until the event loop runs,
// and they leave m_cards before anything is placed. New cards need show() because a child added to
// a visible parent stays hidden. Placing is done here directly, as an unchanged size brings no
// resize event; updateGeometry() then tells the parent layout that the height may differ.
void DictionaryWordGrid::rebuild()
{
    // A card may be handling the event that led here.
    for (DictionaryWordCard *card : std::as_const(m_cards)) {
        card->hide();
        card->deleteLater();
    }
    m_cards.clear();
    for (const DictionaryEntry &entry : m_model.filteredEntries()) {
        auto *card = new DictionaryWordCard(m_model, entry, m_accent, this);
        card->show();
        m_cards.append(card);
    }
    place(width(), true);
    updateGeometry();
}

void DictionaryWordGrid::refreshCards(bool symbols)
{
    for (DictionaryWordCard *card : std::as_const(m_cards)) {
        if (symbols)
            card->refreshSymbol();
        card->refresh();
    }
}

void DictionaryWordGrid::refreshCard(const QUuid &id)
{
    // The model's hoverChanged signal uses a null id for "no card", so either of its ids can be
    // passed in unchecked.
    if (id.isNull())
        return;
    for (DictionaryWordCard *card : std::as_const(m_cards)) {
        if (card->entry().id == id)
            card->refresh();
    }
}

DictionaryWordGrid::Geometry DictionaryWordGrid::geometryFor(int width) const
{
    // One spacing is added to the width because n columns have only n - 1 gaps: at 400, 412 / 180
    // gives 2 columns of (400 - 12) / 2 = 194. At 340 only one fits; it is capped at 240, and the
    // 100 left over give a left margin of 50. A width of 0 still yields one column of width 1, so
    // place() always moves forward.
    const int columns = std::max(1, (width + spacing) / (minimumColumn + spacing));
    const int columnWidth = std::clamp((width - spacing * (columns - 1)) / columns, 1, maximumColumn);
    const int used = columns * columnWidth + spacing * (columns - 1);
    return {columns, columnWidth, std::max(0, (width - used) / 2)};
}

// Each row is measured first, then all its cards get the tallest height. With `apply` false
// nothing moves and only the total comes back, as heightForWidth() needs.
int DictionaryWordGrid::place(int width, bool apply) const
{
    if (m_cards.isEmpty())
        return 0;
    const Geometry g = geometryFor(width);
    int y = 0;
    for (qsizetype start = 0; start < m_cards.size(); start += g.columns) {
        int rowHeight = 0;
        for (qsizetype i = start; i < std::min<qsizetype>(start + g.columns, m_cards.size()); ++i)
            rowHeight = std::max(rowHeight, m_cards[i]->heightForWidth(g.columnWidth));
        if (apply) {
            for (qsizetype i = start; i < std::min<qsizetype>(start + g.columns, m_cards.size()); ++i) {
                const int x = g.left + int(i - start) * (g.columnWidth + spacing);
                m_cards[i]->setGeometry(x, y, g.columnWidth, rowHeight);
            }
        }
        y += rowHeight + spacing;
    }
    // The last row has no gap below it: two rows of 72 give 72 + 12 + 72 = 156.
    return y - spacing;
}

int DictionaryWordGrid::heightForWidth(int width) const
{
    return place(width, false);
}

QSize DictionaryWordGrid::sizeHint() const
{
    // Before the first layout the width may be tiny, so the hint assumes room for at least one
    // minimum column.
    const int w = std::max(width(), minimumColumn);
    return QSize(w, heightForWidth(w));
}

void DictionaryWordGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place(width(), true);
}
