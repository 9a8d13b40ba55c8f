#include "StatusIcons.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>

#include <functional>

namespace {

constexpr int side = 64;

QColor inkColour()
{
    return QGuiApplication::palette().color(QPalette::Active, QPalette::WindowText);
}

QIcon drawn(const std::function<void(QPainter &, const QColor &)> &draw)
{
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter, inkColour());
    painter.end();
    return QIcon(pixmap);
}

void drawPerson(QPainter &painter, const QColor &ink, bool signedIn)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    painter.drawEllipse(QPointF(side * 0.4, side * 0.3), side * 0.17, side * 0.17);
    QPainterPath body;
    body.moveTo(side * 0.08, side * 0.9);
    body.cubicTo(side * 0.1, side * 0.55, side * 0.7, side * 0.55, side * 0.72, side * 0.9);
    body.closeSubpath();
    painter.drawPath(body);
    // The badge.
    const QPointF centre(side * 0.76, side * 0.74);
    painter.drawEllipse(centre, side * 0.22, side * 0.22);
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    QPen mark(Qt::transparent, side * 0.07, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(mark);
    painter.setBrush(Qt::NoBrush);
    if (signedIn) {
        painter.drawPolyline(QPolygonF({centre + QPointF(-side * 0.1, 0), centre + QPointF(-side * 0.02, side * 0.08),
                                        centre + QPointF(side * 0.11, -side * 0.08)}));
    } else {
        painter.drawLine(centre + QPointF(0, -side * 0.11), centre + QPointF(0, side * 0.03));
        painter.drawPoint(centre + QPointF(0, side * 0.11));
    }
}

} // namespace

// Each image is made once and kept for the whole run (never destroyed: a
// pixmap must not outlive the application object, as a static one would).

const QIcon &StatusIcons::signedIn()
{
    static const QIcon *icon = new QIcon(drawn([](QPainter &painter, const QColor &ink) { drawPerson(painter, ink, true); }));
    return *icon;
}

const QIcon &StatusIcons::signedOut()
{
    static const QIcon *icon = new QIcon(drawn([](QPainter &painter, const QColor &ink) { drawPerson(painter, ink, false); }));
    return *icon;
}
