/*
 * Animates and paints the recording capsule. Audio levels enter through setAudioLevel and become
 * the target of a spring in VoiceWaveformMotion; a timer advances that spring and the breathing,
 * and paintEvent turns the resulting heights into bars. The elapsed time has a separate frame
 * source that drives its rolling digits. Showing the view starts the bar timer and hiding it stops
 * both sources. sizeHint and paintEvent add up the same paddings, fonts and gaps, so a change in
 * one needs the same change in the other.
 */
#include "VoiceWaveformVisualizer.h"

#include "Theme/ThemeStyle.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double barWidth = 3.5;
constexpr double barSpacing = 3.5;
constexpr int rowSpacing = 12;
constexpr int verticalPadding = 6;
constexpr double badgeDot = 8;
constexpr int badgeSpacing = 5;

QFont badgeFont()
{
    return ThemeFonts::system(10, QFont::Bold);
}

QFont timeFont()
{
    QFont font = ThemeFonts::system(13, QFont::DemiBold);
    font.setStyleHint(QFont::Monospace);
    font.setFamily(QStringLiteral("monospace"));
    return font;
}

// Nine bars have eight gaps between them: 9 * 3.5 + 8 * 3.5 = 59.5.
double barsWidth()
{
    const int count = int(VoiceWaveformMotion::multipliers.size());
    return count * barWidth + (count - 1) * barSpacing;
}

} // namespace

double VoiceWaveformMotion::usableLevel(double level)
{
    // NaN or infinity would otherwise enter the spring and spoil the heights computed from it.
    return std::isfinite(level) ? level : 0.0;
}

// At breath 0 and level 0.5 the middle bar (index 4, multiplier 1.0) is 8 + 0.5 * 26 = 21 high. At
// level 1 it would reach 34 and is cut to 32. A negative level, such as a spring swinging below
// zero, leaves the bar at its base.
double VoiceWaveformMotion::barHeight(int index, double level, double breath)
{
    const double even = 8 - 3 * breath;
    const double odd = 5 + 3 * breath;
    const double base = index % 2 == 0 ? even : odd;
    // The clamp keeps the array access in range: an index of 12 uses the last multiplier.
    const double multiplier = multipliers[std::size_t(std::clamp(index, 0, int(multipliers.size()) - 1))];
    const double raw = base + multiplier * usableLevel(level) * 26;
    return std::min(std::max(raw, base), frameHeight);
}

double VoiceWaveformMotion::shadowOpacity(double level)
{
    return usableLevel(level) > 0.05 ? 0.35 : 0.08;
}

// Jumps instead of animating, so a new appearance doesn't start with bars moving from an old
// height.
void VoiceWaveformMotion::restart(double level)
{
    m_level = usableLevel(level);
    m_time = 0;
    m_spring.jumpTo(m_level);
}

// m_level takes the new value at once, while the spring moves towards it over the following
// advance() calls. level() and displayedLevel() can therefore differ.
void VoiceWaveformMotion::setLevel(double level)
{
    m_level = usableLevel(level);
    m_spring.animateTo(m_level, springResponse, springDamping);
}

void VoiceWaveformMotion::advance(double seconds)
{
    // Written as a negated comparison so that NaN is rejected along with zero and negative steps.
    if (!(seconds > 0))
        return;
    m_time += seconds;
    m_spring.advance(seconds);
}

// A full cycle is two periods, 2.8 seconds: the fraction climbs from 0 to 1 and falls back, and
// the cosine smooths the turns. At 0.35 seconds the fraction is 0.25 and the result about 0.15; at
// 1.4 seconds it is 1; at 2.1 seconds it is 0.5 again on the way down.
double VoiceWaveformMotion::breath() const
{
    const double cycle = std::fmod(m_time, 2 * breathingPeriod);
    const double fraction = cycle < breathingPeriod ? cycle / breathingPeriod : 2 - cycle / breathingPeriod;
    return 0.5 - 0.5 * std::cos(std::numbers::pi * fraction);
}

std::array<double, 9> VoiceWaveformMotion::heights() const
{
    std::array<double, 9> result{};
    for (int index = 0; index < int(result.size()); ++index)
        result[std::size_t(index)] = barHeight(index, m_spring.value(), breath());
    return result;
}

VoiceWaveformVisualizer::VoiceWaveformVisualizer(QWidget *parent)
    : VoiceWaveformVisualizer(SystemOverlayClock::shared(), parent)
{
}

// The callback advances the digits, repaints, and reports whether they are still rolling, so that
// frames are needed only during a roll. The bar timer gets its interval here but starts in
// showEvent.
VoiceWaveformVisualizer::VoiceWaveformVisualizer(OverlayClock &clock, QWidget *parent)
    : QWidget(parent), m_timeFrames(clock, [this](double seconds) {
          const bool rolling = m_timeDigits.advance(seconds);
          update();
          return rolling;
      })
{
    setObjectName(QStringLiteral("voiceWaveformVisualizer"));
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(accessibilityLabel(m_durationText));
    m_frames.setInterval(frameIntervalMs);
    connect(&m_frames, &QTimer::timeout, this, &VoiceWaveformVisualizer::frame);
}

QString VoiceWaveformVisualizer::accessibilityLabel(const QString &durationText)
{
    const QString label = QStringLiteral("Recording in progress");
    return durationText.isEmpty() ? label : label + QStringLiteral(", duration ") + durationText;
}

int VoiceWaveformVisualizer::sidePadding(bool showRecBadge)
{
    return showRecBadge ? 16 : 10;
}

void VoiceWaveformVisualizer::setAudioLevel(double level)
{
    m_motion.setLevel(level);
    update();
}

void VoiceWaveformVisualizer::setDurationText(const QString &text)
{
    if (m_durationText == text)
        return;
    const bool shapeChanged = m_durationText.isEmpty() != text.isEmpty();
    // Only a time counting up on screen rolls; one that appears, arrives
    // while the view is hidden or starts over (a new take) is simply there.
    const bool roll = isVisible() && !shapeChanged && RollingDigits::countsUp(m_durationText, text);
    // Assigned only after the comparisons above, which need the old text.
    m_durationText = text;
    m_timeDigits.setText(text, roll);
    if (m_timeDigits.isRolling())
        m_timeFrames.start();
    setAccessibleName(accessibilityLabel(text));
    if (shapeChanged)
        contentChanged();
    update();
}

void VoiceWaveformVisualizer::setTintColor(const QColor &color)
{
    m_tint = color;
    update();
}

void VoiceWaveformVisualizer::setShowRecBadge(bool show)
{
    if (m_showRecBadge == show)
        return;
    m_showRecBadge = show;
    contentChanged();
}

// For changes that alter the capsule's width: the size policy is fixed, so the layout has to be
// told to read sizeHint again before the repaint helps.
void VoiceWaveformVisualizer::contentChanged()
{
    updateGeometry();
    update();
}

// Without badge and time the width is 2 * 10 + 59.5 = 79.5, rounded up to 80, and the height is 32
// + 2 * 6 = 44. Rounding up keeps the last fraction of a pixel from being cut off.
QSize VoiceWaveformVisualizer::sizeHint() const
{
    double width = 2 * sidePadding(m_showRecBadge) + barsWidth();
    if (m_showRecBadge)
        width += badgeDot + badgeSpacing + QFontMetricsF(badgeFont()).horizontalAdvance(QStringLiteral("REC")) +
                 rowSpacing;
    if (!m_durationText.isEmpty()) {
        // Room for the widest time of the same length, so the capsule does
        // not wobble as digits change.
        QString widest = m_durationText;
        // Every digit is measured as a zero, so "12:34" and "11:11" both reserve the width of
        // "00:00".
        for (QChar &c : widest) {
            if (c.isDigit())
                c = QLatin1Char('0');
        }
        width += rowSpacing + QFontMetricsF(timeFont()).horizontalAdvance(widest) + 2;
    }
    return QSize(int(std::ceil(width)), int(VoiceWaveformMotion::frameHeight) + 2 * verticalPadding);
}

void VoiceWaveformVisualizer::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Restarting at the current level puts the bars where they belong at once. The frame time is
    // reset as well, or the first frame would count the time spent hidden.
    m_motion.restart(m_motion.level());
    m_lastFrameMs = QDateTime::currentMSecsSinceEpoch();
    m_frames.start();
}

void VoiceWaveformVisualizer::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_frames.stop();
    m_timeFrames.stop();
    // With its frames stopped, an unfinished roll could not move on, so it is ended here.
    m_timeDigits.finish();
}

void VoiceWaveformVisualizer::frame()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // This is wall-clock time, which can be set back; a negative step becomes 0. A long stall is
    // capped: after 2 seconds without a frame the motion advances by 0.25 seconds only.
    m_motion.advance(std::clamp(now - m_lastFrameMs, qint64(0), qint64(250)) / 1000.0);
    m_lastFrameMs = now;
    update();
}

void VoiceWaveformVisualizer::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half pixel inset keeps the one pixel outline inside the widget instead of having its
    // outer half clipped.
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = capsule.height() / 2;

    // A translucent surface of the window colour stands in for the material.
    QPainterPath outline;
    outline.addRoundedRect(capsule, radius, radius);
    painter.fillPath(outline, SemanticColors::withOpacity(SemanticColors::windowBackground(palette()), 0.78));
    painter.setPen(QPen(SemanticColors::withOpacity(m_tint, 0.25), 1));
    painter.drawPath(outline);

    // x is the left edge of whatever is drawn next. Each part moves it on by its own width and
    // gap.
    double x = sidePadding(m_showRecBadge);
    const double middle = capsule.center().y();
    if (m_showRecBadge) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(SemanticColors::withOpacity(m_tint, 0.3));
        // The halo has a radius of 6 and the dot on top a radius of 4, so a faint ring of 2
        // remains visible.
        painter.drawEllipse(QPointF(x + badgeDot / 2, middle), badgeDot / 2 + 2, badgeDot / 2 + 2);
        painter.setBrush(m_tint);
        painter.drawEllipse(QPointF(x + badgeDot / 2, middle), badgeDot / 2, badgeDot / 2);
        x += badgeDot + badgeSpacing;
        painter.setFont(badgeFont());
        painter.setPen(m_tint);
        const double textWidth = QFontMetricsF(badgeFont()).horizontalAdvance(QStringLiteral("REC"));
        painter.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft,
                         QStringLiteral("REC"));
        x += textWidth + rowSpacing;
    }

    const std::array<double, 9> heights = m_motion.heights();
    // The glow follows the level last set, not the spring, so it switches at once while the bars
    // are still moving.
    const QColor glow = SemanticColors::withOpacity(m_tint, VoiceWaveformMotion::shadowOpacity(m_motion.level()));
    painter.setPen(Qt::NoPen);
    for (double barHeight : heights) {
        const QRectF bar(x, middle - barHeight / 2, barWidth, barHeight);
        painter.setBrush(glow);
        // The glow is drawn first and reaches 1.5 beyond the bar on each side. Its corner radius
        // grows by the same amount, so the two shapes stay parallel.
        painter.drawRoundedRect(bar.adjusted(-1.5, -1.5, 1.5, 1.5), barWidth / 2 + 1.5, barWidth / 2 + 1.5);
        painter.setBrush(m_tint);
        painter.drawRoundedRect(bar, barWidth / 2, barWidth / 2);
        x += barWidth + barSpacing;
    }
    // The loop has already added a bar gap after the last bar. Adding 12 - 3.5 = 8.5 brings the
    // distance to the time to the full row spacing of 12.
    x += rowSpacing - barSpacing;

    if (!m_durationText.isEmpty()) {
        const QFont font = timeFont();
        const QFontMetricsF metrics(font);
        painter.setPen(SemanticColors::primary(palette()));
        // Centres the text by its baseline: with an ascent of 12 and a descent of 4 the baseline
        // lies 4 below the middle, and the text reaches 8 above and 8 below it.
        m_timeDigits.paint(painter, QPointF(x, middle + (metrics.ascent() - metrics.descent()) / 2), font);
    }
}
