#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QWidget>

#include <optional>

// Small pieces the main window's own views share: a symbol drawn in one
// colour, plain-text labels in the text styles the pages name, and a
// rounded panel with a tinted fill and border.

class SymbolView : public QWidget {
    Q_OBJECT
public:
    // No colour: the palette's text colour.
    SymbolView(const QString &symbol, qreal side, std::optional<QColor> color = {}, QWidget *parent = nullptr);
    void setSymbol(const QString &symbol);
    void setColor(std::optional<QColor> color);
    QString symbol() const { return m_symbol; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    qreal m_side;
    std::optional<QColor> m_color;
};

namespace TextStyles {
QFont title2();
QFont title3();
QFont headline();
QFont subheadline(QFont::Weight weight = QFont::Normal);
QFont body(QFont::Weight weight = QFont::Normal);
QFont callout();
QFont caption(QFont::Weight weight = QFont::Normal);
QFont caption2();
} // namespace TextStyles

// A plain-text label; `secondary` draws it in the secondary colour.
QLabel *makeLabel(const QString &text, const QFont &font, bool secondary = false, QWidget *parent = nullptr);
// The same, wrapping onto as many lines as it needs.
QLabel *makeWrappingLabel(const QString &text, const QFont &font, bool secondary = false, QWidget *parent = nullptr);

// A rounded rectangle behind the content: a fill and a border drawn inside.
class TintedPanel : public QWidget {
    Q_OBJECT
public:
    TintedPanel(qreal radius, QWidget *parent = nullptr);
    void setColors(const QColor &fill, const QColor &border, qreal borderWidth = 1);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_radius;
    QColor m_fill;
    QColor m_border;
    qreal m_borderWidth = 1;
};

// The platform's orange and green, as the pages name them.
namespace WindowColors {
QColor orange();
QColor green();
} // namespace WindowColors

// A symbol as an icon for lists and buttons, `side` pixels square.
QIcon symbolIcon(const QString &symbol, const QColor &color, int side = 16);
