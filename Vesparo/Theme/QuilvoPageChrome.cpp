/*
 * Supplies the parts a themed page is built from: badge, header, scrolling page, card, stage and
 * accent wash. A page nests a column in a holder whose CenteredColumnLayout limits the column's
 * width and centres it. The containers leave their backgrounds unpainted so that a wash behind
 * them shows through, and cards and the stage paint rounded surfaces on top. Colours are mostly
 * read from the palette during painting, so they follow a change of theme. The stage needs its
 * border kept above its content, which its surface looks after.
 */
#include "QuilvoPageChrome.h"

#include "CachedShadow.h"
#include "SystemSymbols.h"
#include "ThemeStyle.h"

#include <QChildEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QVBoxLayout>

#include <cmath>

namespace {

// sizeHint() and paintEvent() both build on these measures, so a change here moves the drawing and
// the requested size together.
constexpr qreal badgeHorizontalPadding = 10;
constexpr qreal badgeVerticalPadding = 6;
constexpr qreal badgeIconGap = 4;

// The one font for measuring and painting; with two different ones the text would no longer fit
// the size asked for.
QFont badgeFont()
{
    return ThemeFonts::caption(QFont::DemiBold);
}

// A rounded rectangle stroked inside its edge.
QRectF chromeStrokeInside(const QRectF &rect, qreal lineWidth)
{
    const qreal half = lineWidth / 2;
    return rect.adjusted(half, half, -half, -half);
}

// Clear background: whatever lies behind (the wash) shows through.
void makeClear(QWidget *widget)
{
    // Qt can fill a widget from its palette or with the system background, and both are turned
    // off. It affects this one widget, so each container on the way to the wash needs its own
    // call.
    widget->setAutoFillBackground(false);
    widget->setAttribute(Qt::WA_NoSystemBackground);
}

// The stage's rounded surface: filled, clipping its children to its shape.
class StageSurface : public QWidget {
public:
    explicit StageSurface(QWidget *parent) : QWidget(parent) {}

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), QuilvoFloatingStage::cornerRadius, QuilvoFloatingStage::cornerRadius);
        // A mask also cuts child widgets, which painting a rounded shape does not. It works in
        // whole pixels, so its curve is stepped, and it has to be made anew for every size.
        setMask(QRegion(shape.toFillPolygon().toPolygon()));
        // The border is in no layout, so it gets its size here. It is still null if a resize
        // arrives before the stage has set it.
        if (m_border) {
            m_border->setGeometry(rect());
            m_border->raise();
        }
    }
    void childEvent(QChildEvent *event) override
    {
        QWidget::childEvent(event);
        // A new child widget is stacked on top of its siblings and would hide the edge. While the
        // border itself is being added, the pointer is still null, so that event passes without
        // effect.
        if (event->added() && m_border && event->child() != m_border)
            m_border->raise();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(SemanticColors::controlBackground(palette()));
        painter.drawRoundedRect(QRectF(rect()), QuilvoFloatingStage::cornerRadius, QuilvoFloatingStage::cornerRadius);
    }

public:
    // Set by QuilvoFloatingStage once the border exists. The surface owns the border as its
    // parent, not through this pointer.
    QWidget *m_border = nullptr;
};

// The stage's edge, drawn over the content so the cut is smooth.
class StageBorder : public QWidget {
public:
    explicit StageBorder(QWidget *parent) : QWidget(parent)
    {
        // The border covers the entire surface, so without this it would take the clicks meant for
        // the content below.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        makeClear(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(SemanticColors::withOpacity(SemanticColors::primary(palette()), 0.05), 1));
        painter.drawRoundedRect(chromeStrokeInside(QRectF(rect()), 1), QuilvoFloatingStage::cornerRadius - 0.5,
                                QuilvoFloatingStage::cornerRadius - 0.5);
    }
};

} // namespace

// Badge

QuilvoBadge::QuilvoBadge(const QString &text, const QString &symbol, const QColor &color, QWidget *parent)
    : QWidget(parent), m_text(text), m_symbol(symbol), m_color(color)
{
    // The text is painted rather than held in a label, so assistive technologies can learn it only
    // from here.
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize QuilvoBadge::sizeHint() const
{
    const QFontMetricsF metrics(badgeFont());
    // The icon's box is a square as high as a line of text. With a line height of 15 the badge is
    // 10 + 15 + 4 + 10 = 39 wide plus its text, and 6 + 15 + 6 = 27 high.
    const qreal icon = metrics.height();
    const qreal width = badgeHorizontalPadding * 2 + icon + badgeIconGap + metrics.horizontalAdvance(m_text);
    const qreal height = badgeVerticalPadding * 2 + metrics.height();
    return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

void QuilvoBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(SemanticColors::withOpacity(m_color, 0.12));
    painter.drawRoundedRect(area, area.height() / 2, area.height() / 2);

    const QFontMetricsF metrics(badgeFont());
    const qreal icon = metrics.height();
    const QRectF iconRect(badgeHorizontalPadding, (area.height() - icon) / 2, icon, icon);
    // One unit is left free on each side, so a box of 15 holds a symbol of 13.
    SystemSymbols::paint(painter, iconRect.adjusted(1, 1, -1, -1), m_symbol, m_color);
    painter.setFont(badgeFont());
    painter.setPen(m_color);
    // The box reaches past the right edge of the badge, but left-aligned text needs only its start
    // to be right: 10 + 15 + 4 = 29 for an icon of 15. Nothing is shortened here, as the fixed
    // size policy keeps room for the whole text.
    painter.drawText(QRectF(iconRect.right() + badgeIconGap, 0, area.width(), area.height()),
                     Qt::AlignVCenter | Qt::AlignLeft, m_text);
}

// Header

QuilvoPageHeader::QuilvoPageHeader(const QString &title, const QString &subtitle, const std::optional<QString> &badge,
                                   const std::optional<QString> &badgeSystemImage, const QColor &badgeColor,
                                   QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    m_title = new QLabel(title, this);
    m_title->setObjectName(QStringLiteral("quilvoPageTitle"));
    // Shows the title as written; otherwise the label might take text that looks like markup for
    // rich text.
    m_title->setTextFormat(Qt::PlainText);
    QFont titleFont = ThemeFonts::system(28, QFont::Bold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.4);
    m_title->setFont(titleFont);
    titleRow->addWidget(m_title, 0, Qt::AlignVCenter);
    // Pushes the badge to the right end. It is added without a badge too, so the title stays at
    // the left either way.
    titleRow->addStretch(1);
    // With no badge text there is no badge, and the symbol and colour given are not used.
    if (badge) {
        m_badge = new QuilvoBadge(*badge, badgeSymbol(badgeSystemImage), badgeColor, this);
        m_badge->setObjectName(QStringLiteral("quilvoPageBadge"));
        titleRow->addWidget(m_badge, 0, Qt::AlignVCenter);
    }
    column->addLayout(titleRow);

    m_subtitle = new QLabel(subtitle, this);
    m_subtitle->setObjectName(QStringLiteral("quilvoPageSubtitle"));
    m_subtitle->setTextFormat(Qt::PlainText);
    m_subtitle->setWordWrap(true);
    m_subtitle->setFont(ThemeFonts::callout());
    // Names a palette role instead of a fixed colour, so the label follows later palette changes.
    m_subtitle->setForegroundRole(SemanticColors::secondaryRole);
    // Wrapped text grows taller as the page narrows; this policy keeps the layout from squeezing
    // it below the height it asks for.
    m_subtitle->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    column->addWidget(m_subtitle);
}

QColor QuilvoPageHeader::defaultBadgeColor()
{
    return QColor(52, 199, 89);
}

QString QuilvoPageHeader::badgeSymbol(const std::optional<QString> &badgeSystemImage)
{
    // Only a missing value gets the default; an empty string that was passed in stays empty.
    return badgeSystemImage.value_or(QStringLiteral("sparkles"));
}

// Column layout

CenteredColumnLayout::CenteredColumnLayout(int maximumWidth, QWidget *parent)
    : QLayout(parent), m_maximumWidth(maximumWidth)
{
    // The size and placement code below does not reckon with margins, so they have to be zero.
    setContentsMargins(0, 0, 0, 0);
}

CenteredColumnLayout::~CenteredColumnLayout()
{
    // A layout owns its items but not the widgets in them, which belong to their parent widget.
    delete m_item;
}

void CenteredColumnLayout::addItem(QLayoutItem *item)
{
    // There is room for one item. Adding another drops the first, whose widget lives on but is no
    // longer placed.
    delete m_item;
    m_item = item;
}

// The item passes to the caller, who must delete it. Clearing the member keeps the destructor from
// deleting it a second time, and lets a loop that takes index 0 until it gets null come to an end.
QLayoutItem *CenteredColumnLayout::takeAt(int index)
{
    if (index != 0 || !m_item)
        return nullptr;
    QLayoutItem *item = m_item;
    m_item = nullptr;
    return item;
}

// Asks for the height at the width the column really gets: with a limit of 700, a page 1000 wide
// is measured at 700. Wrapped text measured at 1000 would come out too short. The item's minimum
// height is the lower bound.
int CenteredColumnLayout::itemHeight(int width) const
{
    if (!m_item)
        return 0;
    const int columnWidth = qMin(width, m_maximumWidth);
    const int needed = m_item->hasHeightForWidth() ? m_item->heightForWidth(columnWidth) : m_item->sizeHint().height();
    return qMax(needed, m_item->minimumSize().height());
}

QSize CenteredColumnLayout::sizeHint() const
{
    if (!m_item)
        return {};
    const int width = qMin(m_item->sizeHint().width(), m_maximumWidth);
    // The height belongs to the capped width, not to the item's own hint, which may be for a wider
    // and therefore lower column.
    return {width, itemHeight(width)};
}

QSize CenteredColumnLayout::minimumSize() const
{
    if (!m_item)
        return {};
    return {qMin(m_item->minimumSize().width(), m_maximumWidth), m_item->minimumSize().height()};
}

int CenteredColumnLayout::heightForWidth(int width) const
{
    return itemHeight(width);
}

void CenteredColumnLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    if (!m_item)
        return;
    const int width = qMin(rect.width(), m_maximumWidth);
    // Half of what is left over goes to each side: with a width of 1000 and a limit of 700 the
    // column starts 150 in. On a page narrower than the limit it starts at the left edge.
    const int x = rect.x() + (rect.width() - width) / 2;
    // Uses the needed height, not the height of `rect`, so short content stays at the top of a
    // tall page instead of being stretched.
    m_item->setGeometry(QRect(x, rect.y(), width, itemHeight(width)));
}

// Page

QuilvoThemePage::QuilvoThemePage(QWidget *parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    // Lets the holder follow the viewport's width, which is what the column is centred in; without
    // it the holder would keep its own size.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    makeClear(this);
    // The viewport is a widget of its own inside the scroll area and would otherwise paint over
    // what lies behind.
    makeClear(viewport());

    // Made without a parent, as setWidget() below takes ownership of it.
    auto *holder = new QWidget;
    makeClear(holder);
    auto *centering = new CenteredColumnLayout(maximumColumnWidth, holder);
    m_column = new QWidget(holder);
    m_column->setObjectName(QStringLiteral("quilvoPageColumn"));
    makeClear(m_column);
    m_content = new QVBoxLayout(m_column);
    m_content->setContentsMargins(columnPadding, columnPadding, columnPadding, columnPadding);
    m_content->setSpacing(itemSpacing);
    centering->addWidget(m_column);
    setWidget(holder);
    makeClear(holder); // setWidget() turned its background on
}

// Card

QuilvoThemeCard::QuilvoThemeCard(qreal padding, QWidget *parent) : QWidget(parent)
{
    makeClear(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_content = new QVBoxLayout(this);
    // Layout margins are whole numbers, so the padding goes to the nearest one: 17.5 becomes 18.
    const int inset = int(std::lround(padding));
    m_content->setContentsMargins(inset, inset, inset, inset);
    // The shadow is given the card's own corner radius, so both outlines must change together.
    m_shadow = CachedDropShadow::attach(this, ShadowStyle{QColor(0, 0, 0, 26), 14, QPointF(0, 5), cornerRadius});
}

CachedDropShadow *QuilvoThemeCard::shadow() const
{
    return m_shadow;
}

void QuilvoThemeCard::paintEvent(QPaintEvent *)
{
    // Shown before its layout placed it, a card has the default size of a
    // new widget; drawn there, it would float over the page as a stray
    // panel until the next repaint (long, when the event loop is busy).
    if (!testAttribute(Qt::WA_Resized))
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area(rect());
    painter.setPen(Qt::NoPen);
    // Not quite opaque, so a trace of the wash tints the card.
    painter.setBrush(SemanticColors::withOpacity(SemanticColors::controlBackground(palette()), 0.94));
    painter.drawRoundedRect(area, cornerRadius, cornerRadius);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(SemanticColors::withOpacity(SemanticColors::primary(palette()), 0.06), 1));
    painter.drawRoundedRect(chromeStrokeInside(area, 1), cornerRadius - 0.5, cornerRadius - 0.5);
}

// Wraps a widget in a card and puts the card in its place in the old parent's layout. Content
// without a parent gives a card without one, which the caller then owns.
QuilvoThemeCard *quilvoThemeCard(QWidget *content, qreal padding)
{
    // Read first, because adding the content to the card below gives it a new parent.
    QWidget *oldParent = content->parentWidget();
    auto *card = new QuilvoThemeCard(padding, oldParent);
    if (oldParent && oldParent->layout()) {
        // Must happen before the content moves into the card, while the layout still has an entry
        // to replace. The call hands back the old entry, which is ours to delete; the widget in it
        // is untouched. It returns null if this layout did not hold the content.
        if (QLayoutItem *replaced = oldParent->layout()->replaceWidget(content, card))
            delete replaced;
    }
    card->contentLayout()->addWidget(content);
    return card;
}

// Floating stage

QuilvoFloatingStage::QuilvoFloatingStage(QWidget *parent) : QWidget(parent)
{
    makeClear(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(inset, inset, inset, inset);
    auto *surface = new StageSurface(this);
    surface->setObjectName(QStringLiteral("quilvoStageSurface"));
    // The stage takes the space it is given; content that needs more is cut.
    surface->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_surface = surface;
    m_content = new QVBoxLayout(surface);
    m_content->setContentsMargins(0, 0, 0, 0);
    // Kept out of the content layout, where it would take up space of its own instead of lying
    // over everything.
    surface->m_border = new StageBorder(surface);
    outer->addWidget(surface);
}

// Accent wash

QuilvoAccentWash::QuilvoAccentWash(const QColor &accent, QWidget *parent) : QWidget(parent), m_accent(accent)
{
    // Promises Qt that paintEvent() covers every pixel, so nothing is erased beforehand. The full
    // fill there must stay, or old pixels would remain.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void QuilvoAccentWash::setAccent(const QColor &accent)
{
    if (accent == m_accent)
        return;
    m_accent = accent;
    update();
}

void QuilvoAccentWash::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF area(rect());
    // The gradient is translucent and needs this base beneath it; drawn alone it would build up
    // with each repaint.
    painter.fillRect(area, SemanticColors::windowBackground(palette()));
    painter.fillRect(area, QuilvoPageChrome::accentWashGradient(area, m_accent));
}

QuilvoAccentWash *QuilvoPageChrome::accentWash(const QColor &accent, QWidget *parent)
{
    return new QuilvoAccentWash(accent, parent);
}

QLinearGradient QuilvoPageChrome::accentWashGradient(const QRectF &rect, const QColor &accent)
{
    // Runs from corner to corner, so the tint is strongest at the top left and gone at the bottom
    // right. A quarter of the way along, its opacity is halfway between 0.08 and 0.025, about
    // 0.053.
    QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
    gradient.setColorAt(0.0, SemanticColors::withOpacity(accent, 0.08));
    gradient.setColorAt(0.5, SemanticColors::withOpacity(accent, 0.025));
    gradient.setColorAt(1.0, SemanticColors::withOpacity(accent, 0.0));
    return gradient;
}
