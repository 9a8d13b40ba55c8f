#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>
#include <QString>

class QPainter;

// The symbols of the live panel: the theme's own set where it has the
// symbol, else a simple drawing of ours, so no icon is ever empty.
namespace LivePanelSymbols {
// Whether we draw the symbol ourselves (the theme's set lacks it).
bool drawnHere(const QString &symbol);
void paint(QPainter &painter, const QRectF &rect, const QString &symbol, const QColor &color);
// The symbol as an icon of `size` points, in one colour.
QIcon icon(const QString &symbol, const QColor &color, int size = 16);
} // namespace LivePanelSymbols
