#include "TranscribingSpinner.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

TranscribingSpinner::TranscribingSpinner(const QColor &color, double scale, QWidget *parent)
    : QWidget(parent), m_color(color), m_scale(scale)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(26, 26);
    setAccessibleName(QStringLiteral("Transcribing"));
    m_frames.setInterval(33);
    connect(&m_frames, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    m_clock.start();
}

void TranscribingSpinner::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void TranscribingSpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    painter.scale(m_scale, m_scale);
    const QRectF circle(-11.5, -11.5, 23, 23); // 26 wide with a 3-point line
    QColor faint = m_color;
    faint.setAlphaF(float(m_color.alphaF() * 0.22));
    painter.setPen(QPen(faint, 3));
    painter.drawEllipse(circle);
    const double turn = std::fmod(m_clock.elapsed() / 1000.0, turnSeconds) / turnSeconds;
    painter.rotate(turn * 360);
    painter.setPen(QPen(m_color, 3, Qt::SolidLine, Qt::RoundCap));
    // From 0.08 to 0.78 of the outline, clockwise from the top.
    const int start = int((90 - 0.08 * 360) * 16);
    const int span = int(-0.70 * 360 * 16);
    painter.drawArc(circle, start, span);
}

void TranscribingSpinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_frames.start();
}

void TranscribingSpinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_frames.stop();
}
