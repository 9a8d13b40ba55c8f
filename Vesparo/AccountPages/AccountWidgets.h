#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QAbstractButton;
class QBoxLayout;
class QLabel;
class QPainter;
class QPalette;
class QRectF;
class QPushButton;
class QVBoxLayout;
class QuilvoThemeCard;

// Small building blocks shared by the account, support, privacy and legal
// pages: symbols, text kinds and button kinds. Main thread only.
namespace AccountWidgets {

// A symbol of the pages ("globe", "key.fill", ...) at `size`, in `color`
// where the symbol is a shape we can tint; never empty.
class SymbolView : public QWidget {
public:
    SymbolView(const QString &symbol, qreal size, const QColor &color = {}, QWidget *parent = nullptr);
    QString symbol() const { return m_symbol; }
    // The tint; invalid for the palette's text colour.
    QColor color() const { return m_color; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    qreal m_size;
    QColor m_color;
};

// Draws a symbol into `area`; `color` (none: the palette's text colour)
// tints the symbols that are shapes.
void paintSymbol(QPainter &painter, const QRectF &area, const QString &symbol, const QColor &color,
                 const QPalette &palette);

// Plain, wrapping text; selectable where the user may want to copy it.
QLabel *text(const QString &value, QWidget *parent = nullptr);
// Caption size in the secondary colour.
QLabel *caption(const QString &value, QWidget *parent = nullptr);
// A symbol and a text side by side, both in `color` (none: the text colour).
QWidget *label(const QString &symbol, const QString &value, const QColor &color = {}, QWidget *parent = nullptr);

// A hairline across the parent's width, starting `indent` from the leading edge.
QWidget *divider(QWidget *parent, int indent = 0);

enum class ButtonKind { prominent, bordered, borderless, destructive, destructiveProminent };
QPushButton *button(const QString &title, ButtonKind kind, const QColor &tint = {}, QWidget *parent = nullptr);
// Keeps a button's look after a change of its kind's colours.
void styleButton(QPushButton *button, ButtonKind kind, const QColor &tint);

// A titled card of the signed-in account page: the title in headline
// weight over the content, 12 apart, 20 of padding.
QuilvoThemeCard *preferenceCard(const QString &title, QVBoxLayout **content, QWidget *parent = nullptr);

QColor orange();
QColor green();
QColor red();

} // namespace AccountWidgets
