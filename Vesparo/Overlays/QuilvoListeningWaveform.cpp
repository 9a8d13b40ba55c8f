#include "QuilvoListeningWaveform.h"

#include <QDateTime>
#include <QLinearGradient>
#include <QPainter>

#include <cmath>

namespace {

double finiteOrZero(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

} // namespace

QuilvoListeningWaveform::QuilvoListeningWaveform(const Style &style, QWidget *parent)
    : QWidget(parent), m_style(style), m_brushes(brushesFor(style))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_frames.setInterval(frameIntervalMs);
    m_frames.setTimerType(Qt::PreciseTimer);
    connect(&m_frames, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void QuilvoListeningWaveform::setStyle(const Style &style)
{
    const bool resized = style.barCount != m_style.barCount || style.maxHeight != m_style.maxHeight
        || style.barWidth != m_style.barWidth || style.spacing != m_style.spacing;
    const bool recoloured = style.accent != m_style.accent || style.secondary != m_style.secondary;
    m_style = style;
    if (recoloured)
        m_brushes = brushesFor(m_style);
    if (recoloured || resized)
        m_sprites.clear();
    if (resized)
        updateGeometry();
    update();
}

void QuilvoListeningWaveform::setLevel(double level)
{
    if (level == m_style.level)
        return;
    m_style.level = level;
    // While animating, the next frame shows it: a level alone never adds a redraw.
    if (!m_frames.isActive())
        update();
}

double QuilvoListeningWaveform::barPhase(int index)
{
    const int n = index + 1;
    if (n % 5 == 0)
        return 0.55;
    if (n % 4 == 0)
        return 0.40;
    if (n % 3 == 0)
        return 0.20;
    return (index % 7) * 0.04;
}

double QuilvoListeningWaveform::barHeight(int index, double time, double level, double maxHeight)
{
    level = finiteOrZero(level);
    const double weight = weights[std::size_t(std::abs(index) % int(weights.size()))];
    const double sine = std::sin(2 * M_PI * (time - barPhase(index)) / 1.3);
    const double idle = (sine + 1) * 0.5 * 0.7 + 0.12;
    const double clamped = std::clamp(level, 0.0, 1.0);
    const double quiet = 1 - std::min(level * 1.35, 1.0);
    const double raw = (weight * 0.45 + 0.55) * ((weight * 0.72 + 0.28) * clamped + quiet * idle);
    const double fraction = raw >= 1 ? 1 : (raw < 0.12 ? 0.12 : raw);
    return std::max(fraction * maxHeight, 4.0);
}

QuilvoListeningWaveform::Glow QuilvoListeningWaveform::glow(double level)
{
    if (finiteOrZero(level) > 0.08)
        return {0.35, 3};
    return {0.12, 1.5};
}

double QuilvoListeningWaveform::referenceTime()
{
    // 1 January 2001 00:00 UTC is 978307200 s after the Unix epoch.
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - 978307200.0;
}

QSize QuilvoListeningWaveform::sizeHint() const
{
    const int count = std::max(0, m_style.barCount);
    const double width = count * m_style.barWidth + std::max(0, count - 1) * m_style.spacing;
    return QSize(int(std::ceil(width)), int(std::ceil(m_style.maxHeight)));
}

void QuilvoListeningWaveform::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintFrame(painter, referenceTime());
}

void QuilvoListeningWaveform::paintFrame(QPainter &painter, double time)
{
    const int count = std::max(0, m_style.barCount);
    if (count == 0)
        return;
    const qreal ratio = devicePixelRatioF();
    if (ratio != m_spriteRatio || m_sprites.size() > 2048) {
        m_sprites.clear();
        m_spriteRatio = ratio;
    }
    const int strong = finiteOrZero(m_style.level) > 0.08 ? 1 : 0;
    const Glow halo = glow(strong ? 1.0 : 0.0);
    const double pad = halo.radius + 1; // room for the outer ring's edge
    const double total = count * m_style.barWidth + (count - 1) * m_style.spacing;
    const double left = (width() - total) / 2;
    const double middle = height() / 2.0;
    for (int i = 0; i < count; ++i) {
        const int quarters = int(std::lround(barHeight(i, time, m_style.level, m_style.maxHeight) * 4));
        const double h = quarters / 4.0;
        // Whole device pixels for the copy; the rest, in quarters of a
        // pixel, is drawn into the sprite.
        const double x = (left + i * (m_style.barWidth + m_style.spacing) - pad) * ratio;
        const double y = (middle - h / 2 - pad) * ratio;
        double pixelX = std::floor(x);
        double pixelY = std::floor(y);
        int fractionX = int(std::lround((x - pixelX) * 4));
        int fractionY = int(std::lround((y - pixelY) * 4));
        if (fractionX == 4) {
            fractionX = 0;
            pixelX += 1;
        }
        if (fractionY == 4) {
            fractionY = 0;
            pixelY += 1;
        }
        const quint32 key = (quint32(quarters) << 8) | (quint32(fractionX) << 5) | (quint32(fractionY) << 2)
            | quint32(strong);
        auto sprite = m_sprites.constFind(key);
        if (sprite == m_sprites.constEnd()) {
            const QSizeF logical(m_style.barWidth + 2 * pad + 1, h + 2 * pad + 1);
            QImage image((logical * ratio).toSize() + QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::transparent);
            QPainter bar(&image);
            bar.setRenderHint(QPainter::Antialiasing);
            bar.setPen(Qt::NoPen);
            const QPointF origin(pad + fractionX / 4.0 / ratio, pad + fractionY / 4.0 / ratio);
            paintBar(bar, QRectF(origin, QSizeF(m_style.barWidth, h)), halo, m_brushes.glow[strong][0],
                     m_brushes.glow[strong][1], m_brushes.bar);
            bar.end();
            sprite = m_sprites.insert(key, image);
        }
        painter.drawImage(QPointF(pixelX / ratio, pixelY / ratio), *sprite);
    }
}

void QuilvoListeningWaveform::paintBar(QPainter &painter, const QRectF &bar, const Glow &halo,
                                       const QBrush &outerGlow, const QBrush &innerGlow, const QBrush &fill)
{
    const double radius = bar.width() / 2;
    // A soft shadow without blur: two widening capsules fading out.
    for (int ring = 2; ring >= 1; --ring) {
        const double grow = halo.radius * ring / 2;
        painter.setBrush(ring == 2 ? outerGlow : innerGlow);
        painter.drawRoundedRect(bar.adjusted(-grow, -grow, grow, grow), radius + grow, radius + grow);
    }
    painter.setBrush(fill);
    painter.drawRoundedRect(bar, radius, radius);
}

QuilvoListeningWaveform::Brushes QuilvoListeningWaveform::brushesFor(const Style &style)
{
    Brushes brushes;
    for (int strong = 0; strong < 2; ++strong) {
        const Glow halo = glow(strong ? 1.0 : 0.0);
        for (int inner = 0; inner < 2; ++inner) {
            QColor color = style.accent;
            color.setAlphaF(float(halo.opacity * (inner ? 0.65 : 0.35)));
            brushes.glow[strong][inner] = QBrush(color);
        }
    }
    // Spans each bar from its top to its bottom, whatever its height.
    QLinearGradient gradient(0, 0, 0, 1);
    gradient.setCoordinateMode(QGradient::ObjectMode);
    gradient.setColorAt(0, style.secondary);
    gradient.setColorAt(1, style.accent);
    brushes.bar = QBrush(gradient);
    return brushes;
}

void QuilvoListeningWaveform::paintBars(QPainter &painter, const QRectF &frame, const Style &style, double time)
{
    paintBars(painter, frame, style, time, brushesFor(style));
}

void QuilvoListeningWaveform::paintBars(QPainter &painter, const QRectF &frame, const Style &style, double time,
                                        const Brushes &brushes)
{
    const int count = std::max(0, style.barCount);
    if (count == 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double total = count * style.barWidth + (count - 1) * style.spacing;
    const Glow halo = glow(style.level);
    const int strong = finiteOrZero(style.level) > 0.08 ? 1 : 0;
    const double middle = frame.center().y();
    const double left = frame.left() + (frame.width() - total) / 2;
    auto barAt = [&](int i) {
        const double h = barHeight(i, time, style.level, style.maxHeight);
        return QRectF(left + i * (style.barWidth + style.spacing), middle - h / 2, style.barWidth, h);
    };
    for (int i = 0; i < count; ++i)
        paintBar(painter, barAt(i), halo, brushes.glow[strong][0], brushes.glow[strong][1], brushes.bar);
    painter.restore();
}

void QuilvoListeningWaveform::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_frames.start();
}

void QuilvoListeningWaveform::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_frames.stop();
}
