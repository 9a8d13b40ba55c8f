#pragma once

#include "Theme/AnimatedValue.h"

#include <QList>
#include <QString>

class QFont;
class QPainter;
class QPointF;

// A short text whose changed characters roll: the old character slides up
// and fades out while the new one rises from below and fades in; characters
// that stay the same stand still. Positions are matched from the right, so a
// count that gains a digit ("9:59" to "10:00") rolls the new digit in at the
// left. Advanced by the caller's clock; no timers.
class RollingDigits {
public:
    static constexpr double rollSeconds = 0.3;

    // One position of the text. `outgoing` is null when nothing leaves
    // (a new position, or a character at rest).
    struct Slot {
        QChar outgoing;
        QChar incoming;
        AnimatedValue progress{1}; // 0: the old character in place, 1: the new one
    };
    // One character to draw: moved `rise` line heights up (negative: down).
    struct Layer {
        QChar character;
        double rise;
        double opacity;
    };

    // Whether `to` is a larger count than `from`, reading the digits of
    // each as one number ("0:59" to "1:00" counts up, "1:23" to "0:00" not).
    static bool countsUp(const QString &from, const QString &to);

    // Shows `text`. With `roll`, each changed position rolls from the
    // character shown now; without, the text changes at once.
    void setText(const QString &text, bool roll);
    // Ends any roll on the current text.
    void finish();
    // Moves `seconds` ahead; returns whether anything still rolls.
    bool advance(double seconds);

    QString text() const { return m_text; }
    bool isRolling() const;
    const QList<Slot> &positions() const { return m_slots; }
    // What to draw for a slot: the leaving character (rising away, fading)
    // and the arriving one (rising into place), each only while visible.
    static QList<Layer> layers(const Slot &slot);
    // Draws the text with its baseline starting at `origin`, one slot per
    // character advance of `font` (meant to be monospaced).
    void paint(QPainter &painter, const QPointF &origin, const QFont &font) const;

private:
    QString m_text;
    QList<Slot> m_slots;
};
