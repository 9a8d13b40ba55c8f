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

void drawWaveform(QPainter &painter, const QColor &ink)
{
    // Seven rounded bars, tallest in the middle.
    static constexpr double heights[] = {0.22, 0.42, 0.66, 0.86, 0.66, 0.42, 0.22};
    const double barWidth = side * 0.09;
    const double gap = side * 0.045;
    const double total = 7 * barWidth + 6 * gap;
    double x = (side - total) / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    for (double height : heights) {
        const double h = side * height;
        painter.drawRoundedRect(QRectF(x, (side - h) / 2, barWidth, h), barWidth / 2, barWidth / 2);
        x += barWidth + gap;
    }
}

void drawMicrophone(QPainter &painter, const QColor &ink)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    painter.drawRoundedRect(QRectF(side * 0.34, side * 0.06, side * 0.32, side * 0.52), side * 0.16, side * 0.16);
    QPen pen(ink, side * 0.07, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawArc(QRectF(side * 0.22, side * 0.24, side * 0.56, side * 0.5), 200 * 16, 140 * 16);
    painter.drawLine(QPointF(side * 0.5, side * 0.76), QPointF(side * 0.5, side * 0.9));
    painter.drawLine(QPointF(side * 0.36, side * 0.92), QPointF(side * 0.64, side * 0.92));
}

void drawEllipsisCircle(QPainter &painter, const QColor &ink)
{
    painter.setPen(QPen(ink, side * 0.07));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(side * 0.08, side * 0.08, side * 0.84, side * 0.84));
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    for (double x : {0.3, 0.5, 0.7})
        painter.drawEllipse(QPointF(side * x, side * 0.5), side * 0.065, side * 0.065);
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

const QIcon &StatusIcons::idle()
{
    static const QIcon *icon = new QIcon(drawn(drawWaveform));
    return *icon;
}

const QIcon &StatusIcons::recording()
{
    static const QIcon *icon = new QIcon(drawn(drawMicrophone));
    return *icon;
}

const QIcon &StatusIcons::transcribing()
{
    static const QIcon *icon = new QIcon(drawn(drawEllipsisCircle));
    return *icon;
}

const QIcon &StatusIcons::forStatus(const DictationStatus &status)
{
    switch (status.kind()) {
    case DictationStatus::Kind::recording:
        return recording();
    case DictationStatus::Kind::transcribing:
        return transcribing();
    case DictationStatus::Kind::ready:
    case DictationStatus::Kind::completed:
    case DictationStatus::Kind::failed:
        break;
    }
    return idle();
}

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
