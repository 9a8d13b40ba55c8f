/*
 * Paints a small flag and a two-line stamp around it, and shows the stamp only where a region test
 * says yes. Painting and sizing both start from lookOf(), so the room the stamp asks for matches
 * what it draws. The stamp has no flag child: it calls the static CanadaFlagMark::paint() with a
 * rectangle of its own. Visibility is settled in refresh(), which runs at construction and again
 * when the event filter sees the parent shown. watchParent() moves that filter along when the
 * stamp changes parent.
 */
#include "ProudlyCanadianStamp.h"

#include "Localization/LocalizedStrings.h"
#include "Theme/CanadaRegion.h"
#include "ThemeStyle.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// The leaf, as fractions of the flag's width and height from its centre.
constexpr QPointF leaf[] = {
    {0, -0.32},    {0.05, -0.08}, {0.16, -0.14}, {0.10, 0.02},  {0.18, 0.10},  {0.06, 0.12},  {0.04, 0.28},
    {0, 0.18},     {-0.04, 0.28}, {-0.06, 0.12}, {-0.18, 0.10}, {-0.10, 0.02}, {-0.16, -0.14}, {-0.05, -0.08},
};

// lookOf() fills this by position, so a field added or moved here has to be added or moved in both
// of its returned lists as well.
struct StampLook {
    qreal flagWidth;
    qreal spacing;
    qreal textSpacing;
    qreal horizontalPadding;
    qreal verticalPadding;
    QFont primaryFont;
    QFont secondaryFont;
    qreal primaryOpacity;
    qreal fillOpacity;
};

StampLook lookOf(ProudlyCanadianStamp::Style style)
{
    if (style == ProudlyCanadianStamp::Style::compact) {
        QFont primary = ThemeFonts::system(10, QFont::DemiBold);
        primary.setLetterSpacing(QFont::AbsoluteSpacing, 0.2);
        return {14, 6, 0, 8, 4, primary, ThemeFonts::system(9, QFont::Medium), 0.9, 0.06};
    }
    // The banner sets larger text and a wider flag, and keeps 1 unit between its two lines where
    // the compact style has none.
    return {18, 8, 1, 10, 8, ThemeFonts::caption(QFont::DemiBold), ThemeFonts::caption2(QFont::Medium), 0.92, 0.05};
}

// A pen is centred on its path, so half of a line drawn on the very edge would fall outside.
// Moving the path in by half the line keeps it all inside: a 100 × 30 rectangle with a line of 1
// becomes 99 × 29, starting at 0.5, 0.5.
QRectF stampStrokeInside(const QRectF &rect, qreal lineWidth)
{
    const qreal half = lineWidth / 2;
    return rect.adjusted(half, half, -half, -half);
}

} // namespace

// Flag

CanadaFlagMark::CanadaFlagMark(qreal width, QWidget *parent) : QWidget(parent), m_width(width)
{
    setAttribute(Qt::WA_TranslucentBackground);
    const QSizeF size = sizeFor(width);
    // Widget sizes are whole numbers, so fractions are rounded up and the flag is not cut. A width
    // of 14 gives a height of 9.33 and a widget of 14 × 10.
    setFixedSize(int(std::ceil(size.width())), int(std::ceil(size.height())));
}

QSizeF CanadaFlagMark::sizeFor(qreal width)
{
    return QSizeF(width, width * 2.0 / 3.0);
}

const QColor &CanadaFlagMark::canadaRed()
{
    static const QColor red = QColor::fromRgbF(0.835f, 0.169f, 0.118f, 1.0f);
    return red;
}

QSize CanadaFlagMark::sizeHint() const
{
    const QSizeF size = sizeFor(m_width);
    return QSize(int(std::ceil(size.width())), int(std::ceil(size.height())));
}

// Works in coordinates that start at the top left of `rect`. The save and restore around it give
// the caller's painter back with its old origin, clip, pen and brush, which the stamp relies on as
// it goes on drawing with the same painter.
void CanadaFlagMark::paint(QPainter &painter, const QRectF &rect, const QColor &edge)
{
    const qreal w = rect.width();
    const qreal h = rect.height();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect.topLeft());
    const qreal corner = 2;

    // A faint shadow half a point below.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 18));
    // Half a unit larger on each side and moved half a unit down, so it shows 0.5 at the left and
    // right, 1 at the bottom and nothing at the top.
    painter.drawRoundedRect(QRectF(-0.5, 0, w + 1, h + 1), corner + 0.5, corner + 0.5);

    QPainterPath frame;
    frame.addRoundedRect(QRectF(0, 0, w, h), corner, corner);
    // Keeps the square-cornered bands inside the rounded frame. It comes after the shadow, which
    // reaches beyond the frame and would be cut.
    painter.setClipPath(frame);
    painter.fillRect(QRectF(0, 0, w, h), canadaRed());
    // The white part runs from a quarter to three quarters of the width: on a flag 18 wide from
    // 4.5 to 13.5, with a red band of 4.5 on either side.
    painter.fillRect(QRectF(w / 4, 0, w / 2, h), Qt::white);
    QPolygonF shape;
    // The fractions count from the centre, x by width and y by height. On an 18 × 12 flag the tip
    // at 0, -0.32 lands at 9, 2.16.
    for (const QPointF &point : leaf)
        shape << QPointF(w / 2 + point.x() * w, h / 2 + point.y() * h);
    painter.setBrush(canadaRed());
    painter.drawPolygon(shape, Qt::WindingFill);
    painter.setClipping(false);

    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(edge, 0.5));
    // The radius shrinks by the same 0.25 that the line moves in, so its curve stays parallel to
    // the frame's.
    painter.drawRoundedRect(stampStrokeInside(QRectF(0, 0, w, h), 0.5), corner - 0.25, corner - 0.25);
    painter.restore();
}

void CanadaFlagMark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QRectF(QPointF(0, 0), sizeFor(m_width)),
          SemanticColors::withOpacity(SemanticColors::primary(palette()), 0.12));
}

// Stamp

ProudlyCanadianStamp::ProudlyCanadianStamp(AppInterfaceLanguage language, Style style, QWidget *parent,
                                           RegionTest regionTest)
    : QWidget(parent), m_language(language), m_style(style), m_regionTest(std::move(regionTest))
{
    setObjectName(style == Style::compact ? QStringLiteral("proudlyCanadianCompact")
                                          : QStringLiteral("proudlyCanadianBanner"));
    // A banner takes the width its layout offers, while the compact stamp stays at its hint. The
    // height is fixed for both.
    setSizePolicy(style == Style::banner ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(primaryText());
    // While the base constructor runs, events cannot reach this class's event() override, so the
    // first parent has to be watched by hand.
    watchParent();
    refresh();
}

QString ProudlyCanadianStamp::primaryText() const
{
    return LocalizedStrings::tr(QStringLiteral("proudlyCanadian"), m_language);
}

QString ProudlyCanadianStamp::secondaryText() const
{
    return LocalizedStrings::tr(QStringLiteral("madeInCanada"), m_language);
}

void ProudlyCanadianStamp::setLanguage(AppInterfaceLanguage language)
{
    if (language == m_language)
        return;
    m_language = language;
    setAccessibleName(primaryText());
    // The new texts may be wider or narrower, so the layout has to ask for sizeHint() again; a
    // repaint alone would keep the old width.
    updateGeometry();
    update();
}

void ProudlyCanadianStamp::refresh()
{
    // An empty function counts as false here, which selects the real region check.
    const bool canadian = m_regionTest ? m_regionTest() : isCanadaRegion();
    // A stamp without a parent would show as a window of its own.
    if (!canadian)
        hide();
    else if (parentWidget())
        show();
}

// The two lines are stacked and the wider one sets the width. Around the text a banner needs 10 +
// 18 + 8 + 10 = 46 units, a compact stamp 8 + 14 + 6 + 8 = 36. Rounding up leaves the full text
// room, so at this size nothing needs shortening.
QSize ProudlyCanadianStamp::sizeHint() const
{
    const StampLook look = lookOf(m_style);
    const QFontMetricsF primary(look.primaryFont);
    const QFontMetricsF secondary(look.secondaryFont);
    const qreal textWidth = qMax(primary.horizontalAdvance(primaryText()), secondary.horizontalAdvance(secondaryText()));
    const qreal textHeight = primary.height() + look.textSpacing + secondary.height();
    const QSizeF flag = CanadaFlagMark::sizeFor(look.flagWidth);
    const qreal width = look.horizontalPadding * 2 + flag.width() + look.spacing + textWidth;
    const qreal height = look.verticalPadding * 2 + qMax(flag.height(), textHeight);
    return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

void ProudlyCanadianStamp::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const StampLook look = lookOf(m_style);
    const QRectF area(rect());
    // Half the height as radius gives the compact stamp fully round ends.
    const qreal corner = m_style == Style::compact ? area.height() / 2 : 10;
    painter.setPen(Qt::NoPen);
    painter.setBrush(SemanticColors::withOpacity(CanadaFlagMark::canadaRed(), look.fillOpacity));
    painter.drawRoundedRect(area, corner, corner);
    const QColor edge = SemanticColors::withOpacity(SemanticColors::primary(palette()), 0.08);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(edge, 1));
    painter.drawRoundedRect(stampStrokeInside(area, 1), corner - 0.5, corner - 0.5);

    const QSizeF flag = CanadaFlagMark::sizeFor(look.flagWidth);
    const qreal flagLeft = look.horizontalPadding;
    CanadaFlagMark::paint(painter, QRectF(QPointF(flagLeft, (area.height() - flag.height()) / 2), flag),
                          SemanticColors::withOpacity(SemanticColors::primary(palette()), 0.12));

    const QFontMetricsF primary(look.primaryFont);
    const QFontMetricsF secondary(look.secondaryFont);
    const qreal textLeft = flagLeft + flag.width() + look.spacing;
    // In a banner 200 wide the text starts at 36 and gets 200 - 36 - 10 = 154. A very narrow
    // widget would make this negative, hence the floor of zero.
    const qreal textWidth = qMax<qreal>(0, area.width() - textLeft - look.horizontalPadding);
    const qreal textHeight = primary.height() + look.textSpacing + secondary.height();
    // Both lines are centred as one block, independently of the flag, which is centred by its own
    // height.
    const qreal top = (area.height() - textHeight) / 2;
    painter.setFont(look.primaryFont);
    painter.setPen(SemanticColors::withOpacity(CanadaFlagMark::canadaRed(), look.primaryOpacity));
    painter.drawText(QRectF(textLeft, top, textWidth, primary.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     primary.elidedText(primaryText(), Qt::ElideRight, textWidth));
    painter.setFont(look.secondaryFont);
    painter.setPen(SemanticColors::secondary(palette()));
    painter.drawText(QRectF(textLeft, top + primary.height() + look.textSpacing, textWidth, secondary.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, secondary.elidedText(secondaryText(), Qt::ElideRight, textWidth));
}

bool ProudlyCanadianStamp::event(QEvent *event)
{
    // This event comes after the change, so parentWidget() already names the new parent.
    if (event->type() == QEvent::ParentChange)
        watchParent();
    return QWidget::event(event);
}

void ProudlyCanadianStamp::watchParent()
{
    // The pointer clears itself when the old parent is destroyed, so the filter is never removed
    // from a dead widget. Without this removal, a former page being shown would still reach the
    // filter.
    if (m_watchedParent)
        m_watchedParent->removeEventFilter(this);
    m_watchedParent = parentWidget();
    if (m_watchedParent)
        m_watchedParent->installEventFilter(this);
}

bool ProudlyCanadianStamp::eventFilter(QObject *watched, QEvent *event)
{
    // A hidden stamp gets no show event of its own: its page's tells it.
    if (watched == m_watchedParent && event->type() == QEvent::Show)
        refresh();
    // The event is only observed, and the parent still gets it.
    return QWidget::eventFilter(watched, event);
}
