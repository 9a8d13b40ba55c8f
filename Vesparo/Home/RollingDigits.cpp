#include "Home/RollingDigits.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace {

// How far a character travels, in line heights: far enough to read as a
// roll, near enough to stay inside a capsule one line tall.
constexpr double travel = 0.6;

} // namespace

bool RollingDigits::countsUp(const QString &from, const QString &to)
{
    const auto digits = [](const QString &text) {
        QString result;
        for (const QChar c : text) {
            if (c.isDigit())
                result += QLatin1Char(char('0' + c.digitValue()));
        }
        // Leading zeros do not make a number larger.
        qsizetype first = 0;
        while (first < result.size() - 1 && result.at(first) == QLatin1Char('0'))
            ++first;
        return result.mid(first);
    };
    const QString a = digits(from);
    const QString b = digits(to);
    if (a.isEmpty() || b.isEmpty())
        return false;
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

void RollingDigits::setText(const QString &text, bool roll)
{
    if (text == m_text)
        return;
    QList<Slot> positions(text.size());
    const qsizetype offset = m_slots.size() - text.size();
    for (qsizetype i = 0; i < text.size(); ++i) {
        Slot &slot = positions[i];
        slot.incoming = text.at(i);
        const qsizetype old = i + offset;
        if (old < 0 || old >= m_slots.size()) {
            if (roll)
                slot.progress.jumpTo(0);
        } else {
            const Slot &before = m_slots.at(old);
            if (before.incoming == slot.incoming) {
                slot = before; // unchanged, or still rolling toward this character
                continue;
            }
            if (roll) {
                // A character changed again mid-roll leaves from whichever
                // of the two is the more visible.
                slot.outgoing = before.progress.value() < 0.5 && !before.outgoing.isNull() ? before.outgoing
                                                                                          : before.incoming;
                slot.progress.jumpTo(0);
            }
        }
        if (roll)
            slot.progress.animateTo(1, MotionCurve::easeInOut(rollSeconds));
    }
    m_text = text;
    m_slots = std::move(positions);
}

void RollingDigits::finish()
{
    for (Slot &slot : m_slots) {
        slot.outgoing = QChar();
        slot.progress.jumpTo(1);
    }
}

bool RollingDigits::advance(double seconds)
{
    bool rolling = false;
    for (Slot &slot : m_slots) {
        if (slot.progress.advance(seconds))
            rolling = true;
        else
            slot.outgoing = QChar();
    }
    return rolling;
}

bool RollingDigits::isRolling() const
{
    return std::any_of(m_slots.begin(), m_slots.end(), [](const Slot &slot) { return slot.progress.isMoving(); });
}

QList<RollingDigits::Layer> RollingDigits::layers(const Slot &slot)
{
    const double p = std::clamp(slot.progress.value(), 0.0, 1.0);
    QList<Layer> result;
    if (!slot.outgoing.isNull() && p < 1)
        result.append({slot.outgoing, travel * p, 1 - p});
    if (p > 0)
        result.append({slot.incoming, -travel * (1 - p), p});
    return result;
}

void RollingDigits::paint(QPainter &painter, const QPointF &origin, const QFont &font) const
{
    const QFontMetricsF metrics(font);
    const double line = metrics.height();
    painter.save();
    painter.setFont(font);
    const double opacity = painter.opacity();
    double x = origin.x();
    for (const Slot &slot : m_slots) {
        for (const Layer &layer : layers(slot)) {
            painter.setOpacity(opacity * layer.opacity);
            painter.drawText(QPointF(x, origin.y() - layer.rise * line), QString(layer.character));
        }
        x += metrics.horizontalAdvance(slot.incoming);
    }
    painter.restore();
}
