#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

// Small painted pieces of the Insights page.

// A system symbol filled with one colour, centred in its box, optionally on
// a rounded plate of another colour.
class InsightsSymbol : public QWidget {
    Q_OBJECT
public:
    InsightsSymbol(const QString &symbol, const QColor &color, int size, QWidget *parent = nullptr);
    void setPlate(const QColor &color, qreal radius, bool circle = false);
    QString symbol() const { return m_symbol; }
    QSize sizeHint() const override { return {m_size, m_size}; }
    void setSymbolSize(qreal size) { m_symbolSize = size; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    QColor m_color;
    int m_size;
    qreal m_symbolSize = 0;
    QColor m_plate;
    qreal m_radius = 0;
    bool m_circle = false;
};

// The weekly rhythm: one bar per week, oldest first, "Now" under the last;
// each bar's tooltip is its word count.
class WeeklyRhythmBars : public QWidget {
    Q_OBJECT
public:
    struct Bar {
        double height = 0;
        QString tooltip;
    };
    WeeklyRhythmBars(const QList<Bar> &bars, const QColor &accent, QWidget *parent = nullptr);

    QRectF barRect(int index) const;
    // The bar under a point; -1 when none.
    int barAt(const QPointF &point) const;
    QSize sizeHint() const override { return {480, 120}; }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    static constexpr qreal spacing = 8;
    static constexpr qreal labelHeight = 12;
    static constexpr qreal labelGap = 6;

    QList<Bar> m_bars;
    QColor m_accent;
};
