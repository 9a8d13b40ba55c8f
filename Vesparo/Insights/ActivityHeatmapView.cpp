/*
 * Paints the heatmap and finds the square under the pointer, taking its dates, tints and texts
 * from the ActivityHeatmapLayout it holds. Positions are never stored: cellRect() derives them
 * from the current width, and painting, hit testing and the tooltip area all go through it, so
 * they stay aligned. Height follows from width, through size hints for layouts that ask and
 * through resizeEvent() for those that don't. New data arrives by setLayoutData(), which renews
 * both size and picture.
 */
#include "ActivityHeatmapView.h"

#include "Theme/ThemeStyle.h"

#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QToolTip>

#include <cmath>

namespace {

QColor fillColor(const ActivityHeatmapLayout::Fill &fill, const QColor &accent, const QPalette &palette)
{
    // Empty and future slots carry opacity 0, so neither colour is looked at for them.
    if (fill.opacity <= 0)
        return Qt::transparent;
    return SemanticColors::withOpacity(fill.accent ? accent : SemanticColors::primary(palette), fill.opacity);
}

QColor tertiary(const QPalette &palette)
{
    return SemanticColors::withOpacity(SemanticColors::primary(palette), 0.3);
}

void roundedSquare(QPainter &painter, const QRectF &rect, const QColor &color)
{
    QPainterPath path;
    path.addRoundedRect(rect, 2, 2);
    painter.fillPath(path, color);
}

} // namespace

ActivityHeatmapView::ActivityHeatmapView(const ActivityHeatmapLayout &layout, const QColor &accent, QWidget *parent)
    : QWidget(parent)
    , m_layout(layout)
    , m_accent(accent)
{
    setObjectName(QStringLiteral("activityHeatmap"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A layout asks heightForWidth() only when the policy carries this flag.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ActivityHeatmapView::setLayoutData(const ActivityHeatmapLayout &layout, const QColor &accent)
{
    m_layout = layout;
    m_accent = accent;
    // Another number of weeks can change the cell size and with it the height, so a repaint alone
    // would not be enough.
    updateGeometry();
    update();
}

int ActivityHeatmapView::heightForWidth(int width) const
{
    // Rounding up keeps the last fraction of the legend: width 800 with 53 weeks needs about
    // 152.6, so 153.
    return int(std::ceil(ActivityHeatmapLayout::height(ActivityHeatmapLayout::cellSize(width, m_layout.weeks()))));
}

QSize ActivityHeatmapView::sizeHint() const
{
    const int width = 600;
    return {width, heightForWidth(width)};
}

QSize ActivityHeatmapView::minimumSizeHint() const
{
    // At width 0 the cell is clamped to its minimum of 8, which gives the smallest height the
    // parts can take: 16 + 8 + 74 + 8 + 22 = 128.
    return {0, heightForWidth(0)};
}

QRectF ActivityHeatmapView::cellRect(int week, int weekday) const
{
    const qreal c = cellSize();
    const qreal step = c + ActivityHeatmapLayout::gap;
    return {gridLeft() + week * step, gridTop() + weekday * step, c, c};
}

std::optional<std::pair<int, int>> ActivityHeatmapView::slotAt(const QPointF &point) const
{
    const qreal step = cellSize() + ActivityHeatmapLayout::gap;
    // Floor sends a point just left of or above the grid to -1, where a plain cast would round it
    // towards zero into the first column or row.
    const int week = int(std::floor((point.x() - gridLeft()) / step));
    const int weekday = int(std::floor((point.y() - gridTop()) / step));
    if (week < 0 || week >= m_layout.weeks() || weekday < 0 || weekday > 6)
        return std::nullopt;
    // A step covers a square and the gap after it. With cells of 11 a step is 14, so a point 12.5
    // into the grid computes as column 0 but lies in the gap and belongs to no slot.
    if (!cellRect(week, weekday).contains(point))
        return std::nullopt;
    return std::make_pair(week, weekday);
}

void ActivityHeatmapView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Not every enclosing layout asks for the height at a width: keep the
    // height that this width needs, so the legend is never cut off.
    const int needed = heightForWidth(width());
    // Setting the height can cause another resize. The needed height depends on the width alone,
    // so the second pass finds both limits in place and stops.
    if (minimumHeight() != needed || maximumHeight() != needed)
        setFixedHeight(needed);
}

bool ActivityHeatmapView::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        // Qt delivers ToolTip events as QHelpEvent, which makes the static cast valid.
        auto *help = static_cast<QHelpEvent *>(event);
        const auto slot = slotAt(help->pos());
        const QString text = slot ? m_layout.tooltip(slot->first, slot->second) : QString();
        // Gaps, labels, future days and slots without a date all end here, and a tip still open
        // from another square is closed.
        if (text.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            // Given the square's rectangle, Qt hides the tip once the pointer leaves it, so moving
            // to a neighbour asks for new text.
            QToolTip::showText(help->globalPos(), text, this, cellRect(slot->first, slot->second).toAlignedRect());
        }
        return true;
    }
    return QWidget::event(event);
}

void ActivityHeatmapView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette pal = palette();
    const qreal c = cellSize();
    const qreal step = c + ActivityHeatmapLayout::gap;

    // Month strip.
    painter.setFont(ThemeFonts::system(10, QFont::Medium));
    painter.setPen(SemanticColors::secondary(pal));
    for (const ActivityHeatmapLayout::MonthLabel &label : m_layout.monthLabels()) {
        // The box is wider than one column, so a month name can run on over the columns after it.
        const QRectF box(gridLeft() + step * label.week, 0, 60, ActivityHeatmapLayout::monthStripHeight);
        painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, label.text);
    }

    // Weekday labels on the Monday, Wednesday and Friday rows.
    painter.setFont(ThemeFonts::system(9, QFont::Medium));
    painter.setPen(tertiary(pal));
    // Rows count from Sunday as 0, which puts Monday, Wednesday and Friday at 1, 3 and 5.
    const struct {
        int row;
        const char *text;
    } weekdays[] = {{1, "Mon"}, {3, "Wed"}, {5, "Fri"}};
    for (const auto &weekday : weekdays) {
        // The box ends at the right edge of the weekday column, leaving weekdaySpacing free before
        // the first squares.
        const QRectF box(ActivityHeatmapLayout::weekdayColumnWidth - 24, gridTop() + weekday.row * step, 24, c);
        painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter, QLatin1String(weekday.text));
    }

    // The grid.
    for (int week = 0; week < m_layout.weeks(); ++week) {
        for (int weekday = 0; weekday < 7; ++weekday) {
            // A slot whose date cannot be formed is skipped, while a future day passes and is
            // filled with transparent.
            if (!m_layout.day(week, weekday))
                continue;
            roundedSquare(painter, cellRect(week, weekday), fillColor(m_layout.cellFill(week, weekday), m_accent, pal));
        }
    }

    // Legend at the trailing edge: "Less", five squares, "More".
    const qreal legendTop = gridTop() + ActivityHeatmapLayout::gridHeight(c) + ActivityHeatmapLayout::partSpacing;
    const qreal square = 0.85 * c;
    const QFont legendFont = ThemeFonts::caption2();
    const QFontMetricsF metrics(legendFont);
    const QString less = QStringLiteral("Less");
    const QString more = QStringLiteral("More");
    const qreal spacing = 5;
    // Seven items, two words and five squares, have six spaces between them. The sum must match
    // the steps x takes below, or "More" misses the right edge.
    const qreal total = metrics.horizontalAdvance(less) + metrics.horizontalAdvance(more) + 5 * square + 6 * spacing;
    qreal x = width() - total;
    const qreal middle = legendTop + ActivityHeatmapLayout::legendHeight / 2;
    painter.setFont(legendFont);
    painter.setPen(tertiary(pal));
    // The extra unit of width leaves room for a fractional text advance.
    painter.drawText(QRectF(x, legendTop, metrics.horizontalAdvance(less) + 1, ActivityHeatmapLayout::legendHeight),
                     Qt::AlignLeft | Qt::AlignVCenter, less);
    x += metrics.horizontalAdvance(less) + spacing;
    for (int step = 0; step < 5; ++step) {
        // Squares are centred on the legend's middle line, which the vertically centred words
        // share.
        roundedSquare(painter, QRectF(x, middle - square / 2, square, square),
                      fillColor(ActivityHeatmapLayout::legendFill(step), m_accent, pal));
        x += square + spacing;
    }
    painter.drawText(QRectF(x, legendTop, metrics.horizontalAdvance(more) + 1, ActivityHeatmapLayout::legendHeight),
                     Qt::AlignLeft | Qt::AlignVCenter, more);
}
