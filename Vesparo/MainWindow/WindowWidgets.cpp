#include "WindowWidgets.h"

#include "Theme/SystemSymbols.h"
#include "Theme/ThemeStyle.h"

#include <QPainter>
#include <QPixmap>

#include <cmath>
#include <QPainterPath>

SymbolView::SymbolView(const QString &symbol, qreal side, std::optional<QColor> color, QWidget *parent)
    : QWidget(parent), m_symbol(symbol), m_side(side), m_color(std::move(color))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolView::setSymbol(const QString &symbol)
{
    if (m_symbol == symbol)
        return;
    m_symbol = symbol;
    update();
}

void SymbolView::setColor(std::optional<QColor> color)
{
    m_color = std::move(color);
    update();
}

QSize SymbolView::sizeHint() const
{
    const int side = int(std::ceil(m_side));
    return {side, side};
}

void SymbolView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = m_color.value_or(palette().color(QPalette::WindowText));
    SystemSymbols::paint(painter, QRectF(rect()), m_symbol, color);
}

namespace TextStyles {
QFont title2()
{
    return ThemeFonts::system(17, QFont::Normal);
}
QFont title3()
{
    return ThemeFonts::system(15, QFont::DemiBold);
}
QFont headline()
{
    return ThemeFonts::system(13, QFont::DemiBold);
}
QFont subheadline(QFont::Weight weight)
{
    return ThemeFonts::system(11, weight);
}
QFont body(QFont::Weight weight)
{
    return ThemeFonts::system(13, weight);
}
QFont callout()
{
    return ThemeFonts::callout();
}
QFont caption(QFont::Weight weight)
{
    return ThemeFonts::caption(weight);
}
QFont caption2()
{
    return ThemeFonts::caption2();
}
} // namespace TextStyles

QLabel *makeLabel(const QString &text, const QFont &font, bool secondary, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    if (secondary)
        label->setForegroundRole(SemanticColors::secondaryRole);
    return label;
}

QLabel *makeWrappingLabel(const QString &text, const QFont &font, bool secondary, QWidget *parent)
{
    QLabel *label = makeLabel(text, font, secondary, parent);
    label->setWordWrap(true);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return label;
}

TintedPanel::TintedPanel(qreal radius, QWidget *parent) : QWidget(parent), m_radius(radius) {}

void TintedPanel::setColors(const QColor &fill, const QColor &border, qreal borderWidth)
{
    m_fill = fill;
    m_border = border;
    m_borderWidth = borderWidth;
    update();
}

void TintedPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal inset = m_borderWidth / 2;
    const QRectF shape = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    QPainterPath path;
    path.addRoundedRect(shape, m_radius, m_radius);
    painter.fillPath(path, m_fill);
    if (m_border.alpha() > 0 && m_borderWidth > 0) {
        painter.setPen(QPen(m_border, m_borderWidth));
        painter.drawPath(path);
    }
}

namespace WindowColors {
QColor orange()
{
    return QColor(255, 149, 0);
}
QColor green()
{
    return QColor(52, 199, 89);
}
} // namespace WindowColors

QIcon symbolIcon(const QString &symbol, const QColor &color, int side)
{
    QIcon icon;
    for (const qreal scale : {1.0, 2.0}) {
        QPixmap pixmap(QSize(side, side) * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        SystemSymbols::paint(painter, QRectF(0, 0, side, side), symbol, color);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}
