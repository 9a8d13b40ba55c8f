#include "LivePanelSymbols.h"

#include "Theme/SystemSymbols.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

namespace {

const char *const drawnSymbols[] = {
    "waveform", "ellipsis", "globe", "stop.fill", "note.text.badge.plus", "lock.shield.fill", "envelope",
    "message", "list.bullet.rectangle", "briefcase", "arrow.clockwise", "app.dashed", "doc.on.doc",
    "gearshape.fill", "xmark", "text.alignleft", "keyboard",
};

// Draws into a 24 × 24 box; the caller scales.
void drawSymbol(QPainter &p, const QString &symbol, const QColor &color)
{
    const QPen line(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(line);
    p.setBrush(Qt::NoBrush);
    if (symbol == QLatin1String("waveform")) {
        const double heights[] = {6, 12, 18, 10, 16, 8};
        for (int i = 0; i < 6; ++i) {
            const double x = 4 + i * 3.2;
            p.drawLine(QPointF(x, 12 - heights[i] / 2), QPointF(x, 12 + heights[i] / 2));
        }
    } else if (symbol == QLatin1String("ellipsis")) {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        for (double x : {5.0, 12.0, 19.0})
            p.drawEllipse(QPointF(x, 12), 2.2, 2.2);
    } else if (symbol == QLatin1String("globe")) {
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawEllipse(QPointF(12, 12), 4, 9);
        p.drawLine(QPointF(3, 12), QPointF(21, 12));
    } else if (symbol == QLatin1String("stop.fill")) {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRoundedRect(QRectF(5, 5, 14, 14), 3, 3);
    } else if (symbol == QLatin1String("note.text.badge.plus")) {
        p.drawRoundedRect(QRectF(3, 4, 14, 16), 2, 2);
        p.drawLine(QPointF(6, 9), QPointF(13, 9));
        p.drawLine(QPointF(6, 13), QPointF(11, 13));
        p.drawLine(QPointF(19, 13), QPointF(19, 21));
        p.drawLine(QPointF(15, 17), QPointF(23, 17));
    } else if (symbol == QLatin1String("lock.shield.fill")) {
        QPainterPath shield;
        shield.moveTo(12, 2);
        shield.lineTo(20, 5);
        shield.cubicTo(20, 13, 17, 19, 12, 22);
        shield.cubicTo(7, 19, 4, 13, 4, 5);
        shield.closeSubpath();
        p.fillPath(shield, color);
    } else if (symbol == QLatin1String("envelope")) {
        p.drawRoundedRect(QRectF(3, 6, 18, 12), 2, 2);
        p.drawPolyline(QPolygonF({QPointF(4, 7), QPointF(12, 13), QPointF(20, 7)}));
    } else if (symbol == QLatin1String("message")) {
        QPainterPath bubble;
        bubble.addEllipse(QRectF(3, 4, 18, 14));
        bubble.moveTo(7, 16);
        bubble.lineTo(5, 21);
        bubble.lineTo(11, 17.5);
        p.drawPath(bubble);
    } else if (symbol == QLatin1String("list.bullet.rectangle")) {
        p.drawRoundedRect(QRectF(3, 4, 18, 16), 2, 2);
        for (double y : {9.0, 12.0, 15.0}) {
            p.drawPoint(QPointF(7, y));
            p.drawLine(QPointF(10, y), QPointF(17, y));
        }
    } else if (symbol == QLatin1String("briefcase")) {
        p.drawRoundedRect(QRectF(3, 8, 18, 12), 2, 2);
        p.drawRoundedRect(QRectF(9, 4, 6, 4), 1, 1);
        p.drawLine(QPointF(3, 13), QPointF(21, 13));
    } else if (symbol == QLatin1String("arrow.clockwise")) {
        p.drawArc(QRectF(4, 4, 16, 16), 60 * 16, 300 * 16);
        p.drawPolyline(QPolygonF({QPointF(15, 3), QPointF(17.5, 6), QPointF(14, 8)}));
    } else if (symbol == QLatin1String("app.dashed")) {
        QPen dashed = line;
        dashed.setStyle(Qt::DashLine);
        dashed.setWidthF(1.6);
        p.setPen(dashed);
        p.drawRoundedRect(QRectF(4, 4, 16, 16), 4, 4);
    } else if (symbol == QLatin1String("doc.on.doc")) {
        p.drawRoundedRect(QRectF(8, 7, 12, 14), 2, 2);
        p.drawPolyline(QPolygonF({QPointF(5, 16), QPointF(4, 16), QPointF(4, 3), QPointF(15, 3), QPointF(15, 4)}));
    } else if (symbol == QLatin1String("gearshape.fill")) {
        p.setPen(QPen(color, 3, Qt::SolidLine, Qt::RoundCap));
        for (int i = 0; i < 8; ++i) {
            const double angle = i * M_PI / 4;
            p.drawLine(QPointF(12 + 6 * std::cos(angle), 12 + 6 * std::sin(angle)),
                       QPointF(12 + 9.5 * std::cos(angle), 12 + 9.5 * std::sin(angle)));
        }
        QPainterPath ring;
        ring.addEllipse(QPointF(12, 12), 7, 7);
        ring.addEllipse(QPointF(12, 12), 3, 3);
        p.fillPath(ring, color);
    } else if (symbol == QLatin1String("xmark")) {
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
    } else if (symbol == QLatin1String("keyboard")) {
        p.drawRoundedRect(QRectF(2, 6, 20, 13), 2.5, 2.5);
        for (double x : {6.0, 10.0, 14.0, 18.0})
            p.drawPoint(QPointF(x, 10));
        p.drawLine(QPointF(8, 15), QPointF(16, 15));
    } else if (symbol == QLatin1String("text.alignleft")) {
        for (auto [y, w] : {std::pair{6.0, 16.0}, {10.0, 11.0}, {14.0, 16.0}, {18.0, 9.0}})
            p.drawLine(QPointF(4, y), QPointF(4 + w, y));
    }
}

} // namespace

bool LivePanelSymbols::drawnHere(const QString &symbol)
{
    for (const char *name : drawnSymbols) {
        if (symbol == QLatin1String(name))
            return true;
    }
    return false;
}

void LivePanelSymbols::paint(QPainter &painter, const QRectF &rect, const QString &symbol, const QColor &color)
{
    if (symbol == QLatin1String("mic")) {
        SystemSymbols::paint(painter, rect, QStringLiteral("mic.fill"), color);
        return;
    }
    if (!drawnHere(symbol) && (SystemSymbols::hasDrawing(symbol) || !SystemSymbols::themeIconName(symbol).isEmpty())) {
        SystemSymbols::paint(painter, rect, symbol, color);
        return;
    }
    // Shortcut keys and any other unknown name show as a keyboard.
    const QString drawn = drawnHere(symbol) ? symbol : QStringLiteral("keyboard");
    const double side = std::min(rect.width(), rect.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect.center().x() - side / 2, rect.center().y() - side / 2);
    painter.scale(side / 24, side / 24);
    drawSymbol(painter, drawn, color);
    painter.restore();
}

QIcon LivePanelSymbols::icon(const QString &symbol, const QColor &color, int size)
{
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paint(painter, QRectF(0, 0, size, size), symbol, color);
    painter.end();
    return QIcon(pixmap);
}
