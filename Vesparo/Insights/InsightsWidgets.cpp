#include "InsightsWidgets.h"

#include "Theme/SystemSymbols.h"
#include "Theme/ThemeStyle.h"

#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <cmath>

InsightsSymbol::InsightsSymbol(const QString &symbol, const QColor &color, int size, QWidget *parent)
    : QWidget(parent)
    , m_symbol(symbol)
    , m_color(color)
    , m_size(size)
{
    setFixedSize(size, size);
}

void InsightsSymbol::setPlate(const QColor &color, qreal radius, bool circle)
{
    m_plate = color;
    m_radius = radius;
    m_circle = circle;
    update();
}

void InsightsSymbol::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    if (m_plate.isValid()) {
        QPainterPath plate;
        if (m_circle)
            plate.addEllipse(box);
        else
            plate.addRoundedRect(box, m_radius, m_radius);
        painter.fillPath(plate, m_plate);
    }
    const qreal side = m_symbolSize > 0 ? m_symbolSize : box.width();
    SystemSymbols::paint(painter, QRectF(box.center().x() - side / 2, box.center().y() - side / 2, side, side),
                         m_symbol, m_color);
}

WeeklyRhythmBars::WeeklyRhythmBars(const QList<Bar> &bars, const QColor &accent, QWidget *parent)
    : QWidget(parent)
    , m_bars(bars)
    , m_accent(accent)
{
    setObjectName(QStringLiteral("weeklyRhythmBars"));
    setFixedHeight(120);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QRectF WeeklyRhythmBars::barRect(int index) const
{
    const int count = int(m_bars.size());
    if (index < 0 || index >= count)
        return {};
    const qreal columnWidth = std::max((width() - spacing * (count - 1)) / count, qreal(1));
    const qreal bottom = height() - labelHeight - labelGap;
    const qreal barHeight = std::min(m_bars.at(index).height, bottom);
    return {index * (columnWidth + spacing), bottom - barHeight, columnWidth, barHeight};
}

int WeeklyRhythmBars::barAt(const QPointF &point) const
{
    for (int i = 0; i < m_bars.size(); ++i) {
        if (barRect(i).contains(point))
            return i;
    }
    return -1;
}

bool WeeklyRhythmBars::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const int index = barAt(help->pos());
        if (index < 0) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), m_bars.at(index).tooltip, this, barRect(index).toAlignedRect());
        }
        return true;
    }
    return QWidget::event(event);
}

void WeeklyRhythmBars::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < m_bars.size(); ++i) {
        const QRectF bar = barRect(i);
        QLinearGradient gradient(bar.topLeft(), bar.bottomLeft());
        gradient.setColorAt(0, m_accent);
        gradient.setColorAt(1, SemanticColors::withOpacity(m_accent, 0.65));
        QPainterPath path;
        path.addRoundedRect(bar, 6, 6);
        painter.fillPath(path, gradient);
    }
    if (!m_bars.isEmpty()) {
        const QRectF last = barRect(int(m_bars.size()) - 1);
        painter.setFont(ThemeFonts::system(9, QFont::DemiBold));
        painter.setPen(SemanticColors::secondary(palette()));
        painter.drawText(QRectF(last.left() - 10, height() - labelHeight, last.width() + 20, labelHeight),
                         Qt::AlignCenter, QStringLiteral("Now"));
    }
}
