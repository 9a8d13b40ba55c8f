#pragma once

#include "ActivityHeatmapLayout.h"

#include <QColor>
#include <QWidget>

#include <optional>

// A year of daily activity as a grid of small squares (see
// ActivityHeatmapLayout), with month and weekday labels, a five-step legend
// and the date and word count of the square under the pointer as its
// tooltip. Draws only what it is given; as high as its width asks for.
class ActivityHeatmapView : public QWidget {
    Q_OBJECT
public:
    ActivityHeatmapView(const ActivityHeatmapLayout &layout, const QColor &accent, QWidget *parent = nullptr);

    void setLayoutData(const ActivityHeatmapLayout &layout, const QColor &accent);
    const ActivityHeatmapLayout &heatmap() const { return m_layout; }

    qreal cellSize() const { return ActivityHeatmapLayout::cellSize(width(), m_layout.weeks()); }
    // The slot (week, weekday) under a point of the widget.
    std::optional<std::pair<int, int>> slotAt(const QPointF &point) const;
    QRectF cellRect(int week, int weekday) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    qreal gridLeft() const { return ActivityHeatmapLayout::weekdayColumnWidth + ActivityHeatmapLayout::weekdaySpacing; }
    qreal gridTop() const { return ActivityHeatmapLayout::monthStripHeight + ActivityHeatmapLayout::partSpacing; }

    ActivityHeatmapLayout m_layout;
    QColor m_accent;
};
