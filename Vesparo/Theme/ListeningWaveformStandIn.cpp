#include "ListeningWaveformStandIn.h"

#include <QLinearGradient>
#include <QPainter>

#include <cmath>

QWidget *makeListeningWaveform(const ListeningWaveformStyle &style, QWidget *parent)
{
    return new ListeningWaveformStandIn(style, parent);
}

void restyleListeningWaveform(QWidget *waveform, const ListeningWaveformStyle &style)
{
    if (auto *standIn = qobject_cast<ListeningWaveformStandIn *>(waveform))
        standIn->setStyle(style);
}

ListeningWaveformStandIn::ListeningWaveformStandIn(const ListeningWaveformStyle &style, QWidget *parent)
    : QWidget(parent), m_style(style)
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_frames.setInterval(1000 / 30);
    connect(&m_frames, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    m_clock.start();
}

void ListeningWaveformStandIn::setStyle(const ListeningWaveformStyle &style)
{
    m_style = style;
    update();
}

QSize ListeningWaveformStandIn::sizeHint() const
{
    const qreal width = m_style.barCount * m_style.barWidth + qMax(0, m_style.barCount - 1) * m_style.spacing;
    return QSize(int(std::ceil(width)), int(std::ceil(m_style.maxHeight)));
}

qreal ListeningWaveformStandIn::barHeight(int index, qreal seconds) const
{
    const qreal level = qBound<qreal>(0, std::isfinite(m_style.level) ? m_style.level : 0, 1);
    // Taller in the middle, each bar swaying at its own pace.
    const qreal position = m_style.barCount > 1 ? qreal(index) / (m_style.barCount - 1) : 0.5;
    const qreal envelope = 0.45 + 0.55 * std::sin(position * M_PI);
    const qreal sway = 0.5 + 0.5 * std::sin(seconds * (5.0 + (index % 5) * 0.9) + index * 1.7);
    const qreal minimum = m_style.barWidth;
    return qBound(minimum, m_style.maxHeight * level * envelope * (0.55 + 0.9 * sway), m_style.maxHeight);
}

void ListeningWaveformStandIn::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal seconds = m_clock.elapsed() / 1000.0;
    const qreal total = m_style.barCount * m_style.barWidth + qMax(0, m_style.barCount - 1) * m_style.spacing;
    qreal x = (width() - total) / 2;
    QLinearGradient gradient(QPointF(x, 0), QPointF(x + total, 0));
    gradient.setColorAt(0, m_style.accent);
    gradient.setColorAt(1, m_style.secondary.isValid() ? m_style.secondary : m_style.accent);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    for (int i = 0; i < m_style.barCount; ++i) {
        const qreal h = barHeight(i, seconds);
        painter.drawRoundedRect(QRectF(x, (height() - h) / 2, m_style.barWidth, h), m_style.barWidth / 2,
                                m_style.barWidth / 2);
        x += m_style.barWidth + m_style.spacing;
    }
}

void ListeningWaveformStandIn::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_frames.start();
}

void ListeningWaveformStandIn::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_frames.stop();
}
