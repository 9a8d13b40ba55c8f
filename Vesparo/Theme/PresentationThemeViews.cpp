/*
 * Paints three settings widgets by hand: a selectable card for an appearance mode, a preview of
 * the listening pill, and a row of accent swatches ending in a colour well. The card knows no
 * settings; frames advance its selection and hover values, and one pure function turns them into
 * the colours of both body and glow. The pill preview and the palette keep a reference to the
 * settings, which must outlive them, and refresh on settingsChanged. A click in the palette writes
 * to the settings and leaves the repaint to that signal. Size hints and painting share the same
 * measures, so a change to one must hold for both.
 */
#include "PresentationThemeViews.h"

#include "CachedShadow.h"
#include "ColorThemeBridge.h"
#include "Localization/LocalizedStrings.h"
#include "Overlays/QuilvoListeningWaveform.h"
#include "Settings/AppSettings.h"
#include "SystemSymbols.h"
#include "Theme/HexColor.h"
#include "ThemeStyle.h"

#include <QColorDialog>
#include <QEasingCurve>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// The card's measures.
constexpr qreal cardPadding = 8;
// Shared by the painted body and the glow's shadow style, so that both follow one outline.
constexpr qreal cardCornerRadius = 12;
constexpr qreal artworkHeight = 72;
constexpr qreal artworkCornerRadius = 7;
constexpr qreal artworkToText = 8;
constexpr qreal badgeSide = 18;
constexpr qreal badgeInset = 6;
constexpr qreal textSidePadding = 4;
constexpr qreal textBottomPadding = 2;
constexpr qreal textSpacing = 2;
constexpr qreal iconTitleSpacing = 4;

QFont cardTitleFont()
{
    return ThemeFonts::caption(QFont::DemiBold);
}

QFont cardSubtitleFont()
{
    return ThemeFonts::system(10);
}

QFont cardIconFont()
{
    return ThemeFonts::system(11, QFont::DemiBold);
}

QColor hex(const char *code)
{
    return colorFromHex(QLatin1String(code));
}

QRectF strokeInside(const QRectF &rect, qreal lineWidth)
{
    const qreal half = lineWidth / 2;
    return rect.adjusted(half, half, -half, -half);
}

// Draws one miniature with the colours of the appearance it depicts, whatever appearance the
// application itself has; only the light version's grey bars come from the palette. The accent
// tints the capsules in both versions but the first sidebar bar only in the dark one. The
// background is filled square, so rounded corners are left to the caller's clip.
void paintOneMiniWindow(QPainter &painter, const QRectF &area, bool dark, const QColor &accent,
                        const QPalette &palette)
{
    const QColor window = dark ? hex("#1A1A18") : hex("#F5F5F7");
    const QColor firstBar = dark ? accent : hex("#0A84FF");
    const QColor otherBars = dark ? SemanticColors::withOpacity(Qt::white, 0.2)
                                  : SemanticColors::withOpacity(SemanticColors::secondary(palette), 0.3);
    const QColor panel = dark ? hex("#242422") : QColor(Qt::white);
    const QColor panelBorder = dark ? SemanticColors::withOpacity(Qt::white, 0.1)
                                    : SemanticColors::withOpacity(Qt::black, 0.08);
    // Each capsule is one step more opaque than the last: 0.2 up to 1.0 in the dark version, 0.18
    // up to 0.9 in the light one.
    const qreal barFactor = dark ? 0.2 : 0.18;

    painter.save();
    painter.setPen(Qt::NoPen);
    painter.fillRect(area, window);

    // Title bar: three lights.
    const char *lights[] = {"#FF5F56", "#FFBD2E", "#27C93F"};
    // Each light is 4 wide with a gap of 3, so they start 6, 13 and 20 from the left edge.
    qreal x = area.left() + 6;
    const qreal titleTop = area.top() + 5;
    for (const char *light : lights) {
        painter.setBrush(hex(light));
        painter.drawEllipse(QRectF(x, titleTop, 4, 4));
        x += 4 + 3;
    }

    // Body: sidebar and content panel below the title bar.
    const qreal bodyTop = titleTop + 4 + 4;
    // QRectF::bottom() is exactly top plus height. In the card's artwork, 72 high, the body
    // therefore runs from 13 to 68.
    const qreal bodyBottom = area.bottom() - 4;
    const qreal sidebarLeft = area.left() + 6;
    const qreal barWidths[] = {22, 18, 14};
    qreal y = bodyTop;
    for (int i = 0; i < 3; ++i) {
        painter.setBrush(i == 0 ? firstBar : otherBars);
        painter.drawRoundedRect(QRectF(sidebarLeft, y, barWidths[i], 3), 1.5, 1.5);
        y += 3 + 3;
    }
    // The sidebar column takes 28 whatever the bars' own widths, followed by a gap of 6 and a
    // right margin of 6. The panel gets what is left, the area's width minus 46.
    const QRectF panelRect(sidebarLeft + 28 + 6, bodyTop, area.right() - 6 - (sidebarLeft + 28 + 6),
                           bodyBottom - bodyTop);
    // Narrow areas leave no room for a panel. In a card 96 wide the artwork is 80 and each half of
    // the system miniature 40, which makes the width -6, so the panel and its waveform are left
    // out.
    if (panelRect.width() > 1 && panelRect.height() > 1) {
        painter.setBrush(panel);
        painter.drawRoundedRect(panelRect, 2, 2);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(panelBorder, 0.5));
        // The path lies 0.25 inside the panel, so its radius shrinks by the same amount, from 2 to
        // 1.75, to stay concentric with the fill.
        painter.drawRoundedRect(strokeInside(panelRect, 0.5), 1.75, 1.75);
        painter.setPen(Qt::NoPen);

        // A small waveform of five capsules, centred on the panel.
        const qreal waveWidth = 5 * 2 + 4 * 1.5;
        // The five capsules and their four gaps take 16, so the first starts 8 left of the panel's
        // centre.
        qreal barX = panelRect.center().x() - waveWidth / 2;
        for (int i = 0; i < 5; ++i) {
            // The remainder gives the heights 4, 7, 10, 4 and 7; each capsule is then centred
            // vertically on its own.
            const qreal h = (i % 3) * 3 + 4;
            painter.setBrush(SemanticColors::withOpacity(accent, (i + 1) * barFactor));
            painter.drawRoundedRect(QRectF(barX, panelRect.center().y() - h / 2, 2, h), 1, 1);
            barX += 2 + 1.5;
        }
    }
    painter.restore();
}

} // namespace

// Appearance card

ThemePresentationCard::ThemePresentationCard(AppAppearanceMode mode, AppAppearanceMode currentMode,
                                             const QString &title, const QString &subtitle,
                                             const QColor &accentColor, std::function<void()> action,
                                             OverlayClock &clock, QWidget *parent)
    : QAbstractButton(parent), m_mode(mode), m_currentMode(currentMode), m_title(title), m_subtitle(subtitle),
      m_accent(accentColor), m_selection(isSelected() ? 1 : 0),
      m_frames(clock, [this](double seconds) { return step(seconds); })
{
    // The selection value already starts at its end state, so a new card shows without an opening
    // animation. Its initialiser calls isSelected(), which reads both modes, so these must stay
    // declared before it in the class. The frames come after both animated values because their
    // callback uses them.
    setObjectName(QStringLiteral("themeCard-") + mode.rawValue());
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(title);
    setAccessibleDescription(subtitle);
    // The button holds no checked state of its own. A click leaves the look as it is until
    // setCurrentMode() reports the new mode.
    setCheckable(false);
    // Calling an empty std::function throws, so a card without an action gets no connection at
    // all.
    if (action)
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });

    // Attached with a default style first; refreshGlow() then gives it the colour that fits the
    // initial selection.
    m_glow = CachedDropShadow::attach(this, ShadowStyle{});
    refreshGlow();
}

// The order of this list is the order of the cards. Only the system card's subtitle passes through
// linuxWording(), as it is the one that names a platform.
QList<ThemePresentationCard::Choice> ThemePresentationCard::preferencesCards()
{
    return {
        {AppAppearanceMode::system, QStringLiteral("System"), LocalizedStrings::linuxWording(QStringLiteral("Follows macOS"))},
        {AppAppearanceMode::light, QStringLiteral("Light Theme"), QStringLiteral("Crisp daylight clarity")},
        {AppAppearanceMode::dark, QStringLiteral("Dark Theme"), QStringLiteral("Deep OLED obsidian")},
    };
}

// The mode is stored first because isSelected() compares against it when the target is chosen. If
// the curve leaves nothing moving, no frames are started, and the glow refresh and update() at the
// end are what bring the new state to the screen.
void ThemePresentationCard::setCurrentMode(AppAppearanceMode currentMode, const MotionCurve &curve)
{
    m_currentMode = currentMode;
    m_selection.animateTo(isSelected() ? 1 : 0, curve);
    if (m_selection.isMoving())
        m_frames.start();
    refreshGlow();
    update();
}

// The frame callback: moves both values on by the elapsed time, redraws, and returns true while
// either is still under way.
bool ThemePresentationCard::step(double seconds)
{
    // Both results are stored before they are combined. Written as one expression with ||, the
    // hover would not advance during frames in which the selection moves.
    const bool selectionMoves = m_selection.advance(seconds);
    const bool hoverMoves = m_hover.advance(seconds);
    refreshGlow();
    update();
    return selectionMoves || hoverMoves;
}

// Applies at once, without a transition. The glow keeps a style of its own that update() does not
// change, so it has to be refreshed as well.
void ThemePresentationCard::setAccentColor(const QColor &accent)
{
    m_accent = accent;
    refreshGlow();
    update();
}

// Takes the glow from the same look() that paintEvent() uses, so shadow and body stay in step
// during an animation. The pointer is guarded and turns null if the shadow object is destroyed
// before the card.
void ThemePresentationCard::refreshGlow()
{
    if (!m_glow)
        return;
    const Look current = look(m_selection.value(), m_hover.value(), m_accent, SemanticColors::primary(palette()));
    m_glow->setShadowStyle(ShadowStyle{current.glow, 4, QPointF(0, 2), cardCornerRadius});
}

// Depends on its arguments alone. The hover first sets a resting look, which the selection then
// blends towards the accent look, so at selection 1 the hover has no effect left. Halfway there
// the border is 1.5 wide, the badge half visible and the glow's opacity 0.1.
ThemePresentationCard::Look ThemePresentationCard::look(qreal selection, qreal hover, const QColor &accent,
                                                        const QColor &primary)
{
    // A spring may run past its ends, and the results feed opacities and widths. Values are
    // therefore held to 0...1, and a NaN or an infinity counts as 0.
    const qreal s = std::isfinite(selection) ? qBound<qreal>(0, selection, 1) : 0;
    const qreal h = std::isfinite(hover) ? qBound<qreal>(0, hover, 1) : 0;
    // Blends the four channels linearly, alpha included: 0 gives `from` unchanged and 1 gives
    // `to`. Both colours are brought to RGB first so that the channels are comparable.
    const auto mix = [s](const QColor &from, const QColor &to) {
        const QColor a = from.toRgb();
        const QColor b = to.toRgb();
        return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * s),
                                float(a.greenF() + (b.greenF() - a.greenF()) * s),
                                float(a.blueF() + (b.blueF() - a.blueF()) * s),
                                float(a.alphaF() + (b.alphaF() - a.alphaF()) * s));
    };
    // Halfway through the hover the resting fill has an opacity of 0.035 and the resting border
    // 0.175.
    const QColor restingFill = SemanticColors::withOpacity(primary, 0.02 + (0.05 - 0.02) * h);
    const QColor restingBorder = SemanticColors::withOpacity(primary, 0.1 + (0.25 - 0.1) * h);
    return Look{mix(restingFill, SemanticColors::withOpacity(accent, 0.08)), mix(restingBorder, accent), 1 + s,
                SemanticColors::withOpacity(accent, 0.2 * s), s};
}

// The light mode leaves the switch and shares the final return, so every path yields a symbol.
QString ThemePresentationCard::iconSymbol(AppAppearanceMode mode)
{
    switch (mode.value()) {
    case AppAppearanceMode::system:
        return QStringLiteral("circle.lefthalf.filled");
    case AppAppearanceMode::dark:
        return QStringLiteral("moon.stars.fill");
    case AppAppearanceMode::light:
        break;
    }
    return QStringLiteral("sun.max.fill");
}

// The end points are in the painter's coordinates, so `rect` has to be the very rectangle the icon
// is drawn into; another one would shift the colours. System and dark run diagonally, light from
// top to bottom.
QLinearGradient ThemePresentationCard::iconGradient(AppAppearanceMode mode, const QRectF &rect)
{
    switch (mode.value()) {
    case AppAppearanceMode::system: {
        QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
        gradient.setColorAt(0, hex("#FF9F0A"));
        gradient.setColorAt(1, hex("#0A84FF"));
        return gradient;
    }
    case AppAppearanceMode::dark: {
        QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
        gradient.setColorAt(0, hex("#FFE600"));
        gradient.setColorAt(1, hex("#FFB800"));
        return gradient;
    }
    case AppAppearanceMode::light:
        break;
    }
    QLinearGradient gradient(QPointF(rect.center().x(), rect.top()), QPointF(rect.center().x(), rect.bottom()));
    gradient.setColorAt(0, hex("#FF9500"));
    gradient.setColorAt(1, hex("#FF5E3A"));
    return gradient;
}

// The miniatures fill square areas, and the clip path set here rounds them off. Restoring the
// painter at the end also drops the clip, which would otherwise cut off the text painted later.
void ThemePresentationCard::paintMiniWindow(QPainter &painter, const QRectF &rect, AppAppearanceMode mode,
                                            const QColor &accent, const QPalette &palette)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(rect, artworkCornerRadius, artworkCornerRadius);
    painter.setClipPath(clip);
    switch (mode.value()) {
    case AppAppearanceMode::light:
        paintOneMiniWindow(painter, rect, false, accent, palette);
        break;
    case AppAppearanceMode::dark:
        paintOneMiniWindow(painter, rect, true, accent, palette);
        break;
    case AppAppearanceMode::system: {
        // Two complete small windows side by side, light on the left and dark on the right, each
        // with its own lights and sidebar. The right one takes the remaining width, so the two
        // together cover the rect.
        const qreal half = rect.width() / 2;
        paintOneMiniWindow(painter, QRectF(rect.left(), rect.top(), half, rect.height()), false, accent, palette);
        paintOneMiniWindow(painter, QRectF(rect.left() + half, rect.top(), rect.width() - half, rect.height()), true,
                           accent, palette);
        break;
    }
    }
    painter.restore();
}

// Adds up the same pieces that paintEvent() stacks: 100 of fixed measures plus the title and
// subtitle lines. The title line is as high as the taller of its two fonts, and the sum is rounded
// up so that no fraction of a line is cut.
QSize ThemePresentationCard::sizeHint() const
{
    const qreal titleLine = qMax(QFontMetricsF(cardTitleFont()).height(), QFontMetricsF(cardIconFont()).height());
    const qreal subtitleLine = QFontMetricsF(cardSubtitleFont()).height();
    const qreal height = cardPadding + artworkHeight + artworkToText + titleLine + textSpacing + subtitleLine
        + textBottomPadding + cardPadding;
    return QSize(180, int(std::ceil(height)));
}

// Only the width may shrink. The height equals the hint's because the vertical size policy is
// fixed.
QSize ThemePresentationCard::minimumSizeHint() const
{
    return QSize(96, sizeHint().height());
}

// Paints from the values the animation has reached, not from its targets. The order matters: the
// fill lies under the border, the miniature covers the fill, and the badge sits on the miniature.
void ThemePresentationCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &colors = palette();
    const Look current = look(m_selection.value(), m_hover.value(), m_accent, SemanticColors::primary(colors));
    const QRectF area(rect());

    painter.setPen(Qt::NoPen);
    painter.setBrush(current.fill);
    painter.drawRoundedRect(area, cardCornerRadius, cardCornerRadius);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(current.border, current.borderWidth));
    // The outer edge of the border should keep the card's radius of 12, so the path's radius gives
    // up half the line: 11.5 for the resting width of 1, and 11 for the selected width of 2.
    const qreal inset = current.borderWidth / 2;
    painter.drawRoundedRect(strokeInside(area, current.borderWidth), cardCornerRadius - inset,
                            cardCornerRadius - inset);

    const QRectF inner = area.adjusted(cardPadding, cardPadding, -cardPadding, -cardPadding);
    const QRectF artwork(inner.left(), inner.top(), inner.width(), artworkHeight);
    paintMiniWindow(painter, artwork, m_mode, m_accent, colors);

    // The opacity fades disc and check mark together. It is undone by restore(), or the icon and
    // texts below would fade with the badge.
    if (current.badgeOpacity > 0) {
        painter.save();
        painter.setOpacity(current.badgeOpacity);
        const QRectF badge(artwork.right() - badgeInset - badgeSide, artwork.top() + badgeInset, badgeSide, badgeSide);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_accent);
        painter.drawEllipse(badge);
        const qreal mark = 10;
        SystemSymbols::paint(painter, QRectF(badge.center().x() - mark / 2, badge.center().y() - mark / 2, mark, mark),
                             QStringLiteral("checkmark"), QColor(Qt::white));
        painter.restore();
    }

    // Icon and title, then the subtitle on one line.
    const QFontMetricsF titleMetrics(cardTitleFont());
    // Must be worked out as in sizeHint(), or the subtitle would move away from the space reserved
    // for it.
    const qreal titleLine = qMax(titleMetrics.height(), QFontMetricsF(cardIconFont()).height());
    const qreal textLeft = inner.left() + textSidePadding;
    const qreal textWidth = inner.width() - 2 * textSidePadding;
    const qreal rowTop = artwork.bottom() + artworkToText;
    // The icon is a square as high as its font's ascent, centred in the title line; the title then
    // begins right of it.
    const qreal iconSide = QFontMetricsF(cardIconFont()).ascent();
    const QRectF iconRect(textLeft, rowTop + (titleLine - iconSide) / 2, iconSide, iconSide);
    SystemSymbols::paint(painter, iconRect, iconSymbol(m_mode), iconGradient(m_mode, iconRect));
    painter.setPen(SemanticColors::primary(colors));
    painter.setFont(cardTitleFont());
    const QRectF titleRect(iconRect.right() + iconTitleSpacing, rowTop, textWidth - iconSide - iconTitleSpacing,
                           titleLine);
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_title);

    painter.setFont(cardSubtitleFont());
    painter.setPen(SemanticColors::secondary(colors));
    const QFontMetricsF subtitleMetrics(cardSubtitleFont());
    const QRectF subtitleRect(textLeft, rowTop + titleLine + textSpacing, textWidth, subtitleMetrics.height());
    painter.drawText(subtitleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     subtitleMetrics.elidedText(m_subtitle, Qt::ElideRight, textWidth));
}

void ThemePresentationCard::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    setHovered(true);
}

void ThemePresentationCard::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    setHovered(false);
}

// Repeated reports of the same state are dropped, so the easing is not restarted. A selected card
// follows the pointer too, though look() hides it; if it loses the selection under the pointer,
// the hover tint is already in place. The repaint comes from step().
void ThemePresentationCard::setHovered(bool hovered)
{
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    m_hover.animateTo(hovered ? 1 : 0, MotionCurve::easeInOut(hoverSeconds));
    m_frames.start();
}

// Listening pill preview

namespace {

constexpr qreal canvasVerticalPadding = 16;
constexpr qreal canvasCornerRadius = 10;
constexpr qreal pillSidePadding = 14;
constexpr qreal pillVerticalPadding = 10;
// An upper limit; paintEvent() reduces it to half the pill's height when the pill is lower than
// 56.
constexpr qreal pillCornerRadius = 28;
constexpr qreal pillSpacing = 12;
constexpr qreal waveformWidth = 68;
constexpr qreal waveformHeight = 28;
constexpr qreal pillTextSpacing = 2;

QFont listeningFont()
{
    return ThemeFonts::system(13, QFont::DemiBold);
}

QFont hintFont()
{
    return ThemeFonts::system(11);
}

// Built afresh at construction and after each settings change. Only the accent depends on the
// settings; the level is a constant, so the preview needs no sound input.
QuilvoListeningWaveform::Style waveformStyleFor(const AppSettings &settings)
{
    QuilvoListeningWaveform::Style style;
    style.level = ThemeHUDPresentationCanvas::waveformLevel;
    style.accent = colorFromHex(settings.effectiveRecordingHex());
    style.secondary = ThemeHUDPresentationCanvas::lime();
    style.barCount = 16;
    style.maxHeight = 28;
    style.barWidth = 2.4;
    style.spacing = 2.6;
    return style;
}

} // namespace

// The waveform is a child widget without a layout: Qt deletes it with the canvas, and
// resizeEvent() has to place it.
ThemeHUDPresentationCanvas::ThemeHUDPresentationCanvas(AppSettings &settings, QWidget *parent)
    : QWidget(parent), m_settings(settings)
{
    setObjectName(QStringLiteral("themeHUDPresentationCanvas"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_waveform = new QuilvoListeningWaveform(waveformStyleFor(settings), this);
    m_waveform->setFixedSize(int(waveformWidth), int(waveformHeight));
    connect(&settings, &AppSettings::settingsChanged, this, &ThemeHUDPresentationCanvas::settingsChanged);
}

// The shortcut is filled in after translation, so a translated text may put %1 wherever its
// grammar needs it.
QString ThemeHUDPresentationCanvas::hintText(const ShortcutConfiguration &shortcut)
{
    return tr("Dictate · Esc to cancel · %1 to stop").arg(shortcut.shownTitle());
}

// Both colours are translucent, so the surface behind the canvas shows through.
QColor ThemeHUDPresentationCanvas::backdropColor(bool dark)
{
    return dark ? SemanticColors::withOpacity(Qt::black, 0.25) : SemanticColors::withOpacity(Qt::white, 0.6);
}

QColor ThemeHUDPresentationCanvas::pillFill()
{
    return SemanticColors::withOpacity(QColor::fromRgbF(0.12f, 0.12f, 0.13f), 0.96);
}

QColor ThemeHUDPresentationCanvas::lime()
{
    return QColor(221, 239, 75);
}

// The waveform draws from a style of its own and must be handed the new one. update() covers what
// the canvas paints itself, the backdrop and the hint. The pill's size does not depend on the
// settings, so nothing has to be moved.
void ThemeHUDPresentationCanvas::settingsChanged()
{
    m_waveform->setStyle(waveformStyleFor(m_settings));
    update();
}

// The taller of waveform and text decides. Lines of 16 and 14 need 32 with their gap, which gives
// a pill of 52; lines of 12 and 11 need 25, so the waveform's 28 wins and the pill is 48.
qreal ThemeHUDPresentationCanvas::pillHeight() const
{
    const qreal text = QFontMetricsF(listeningFont()).height() + pillTextSpacing + QFontMetricsF(hintFont()).height();
    return pillVerticalPadding * 2 + qMax(waveformHeight, text);
}

// Centred across the canvas and capped in width: a canvas 500 wide has the pill from 60 to 440,
// while one 300 wide is filled from edge to edge.
QRectF ThemeHUDPresentationCanvas::pillRect() const
{
    const qreal width = qMin<qreal>(pillMaximumWidth, this->width());
    return QRectF((this->width() - width) / 2, canvasVerticalPadding, width, pillHeight());
}

// What is left of the pill after the waveform, its gap and both side paddings, 108 in all. The
// full pill of 380 leaves 272; at 108 or less the width is held at 0 instead of turning negative.
QRectF ThemeHUDPresentationCanvas::textRect() const
{
    const QRectF pill = pillRect();
    const qreal left = pill.left() + pillSidePadding + waveformWidth + pillSpacing;
    return QRectF(left, pill.top() + pillVerticalPadding, qMax<qreal>(0, pill.right() - pillSidePadding - left),
                  pill.height() - 2 * pillVerticalPadding);
}

// Measured in the hint's font against the width paintEvent() draws into, so the returned text is
// the drawn text, ellipsis included.
QString ThemeHUDPresentationCanvas::shownHint() const
{
    return QFontMetricsF(hintFont()).elidedText(hintText(m_settings.shortcutConfig()), Qt::ElideRight,
                                                textRect().width());
}

// Leaves 20 of backdrop on either side of a pill at its full width.
QSize ThemeHUDPresentationCanvas::sizeHint() const
{
    return QSize(int(pillMaximumWidth) + 40, int(std::ceil(canvasVerticalPadding * 2 + pillHeight())));
}

// Room for the waveform and its side paddings, 96 in all. At that width textRect() is empty and
// the pill shows no text.
QSize ThemeHUDPresentationCanvas::minimumSizeHint() const
{
    return QSize(int(pillSidePadding * 2 + waveformWidth), sizeHint().height());
}

// Stands in for a layout. In a canvas 420 wide the pill starts at 20 and the waveform at 34,
// centred on the pill's height. Qt also delivers a resize event before a widget is first shown, so
// the initial position is set here too.
void ThemeHUDPresentationCanvas::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QRectF pill = pillRect();
    m_waveform->move(int(std::lround(pill.left() + pillSidePadding)),
                     int(std::lround(pill.center().y() - waveformHeight / 2)));
}

// Paints all but the waveform, which as a child widget draws itself on top afterwards.
void ThemeHUDPresentationCanvas::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area(rect());

    // The backdrop follows the appearance; the pill is dark in both.
    painter.setPen(Qt::NoPen);
    painter.setBrush(backdropColor(ColorThemeBridge::isDarkActive(m_settings)));
    painter.drawRoundedRect(area, canvasCornerRadius, canvasCornerRadius);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(SemanticColors::withOpacity(SemanticColors::primary(palette()), 0.06), 1));
    painter.drawRoundedRect(strokeInside(area, 1), canvasCornerRadius - 0.5, canvasCornerRadius - 0.5);

    const QRectF pill = pillRect();
    // A pill 52 high gets a radius of 26, which makes its ends half circles.
    const qreal radius = qMin(pillCornerRadius, pill.height() / 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(pillFill());
    painter.drawRoundedRect(pill, radius, radius);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(SemanticColors::withOpacity(Qt::white, 0.1), 0.8));
    painter.drawRoundedRect(strokeInside(pill, 0.8), radius - 0.4, radius - 0.4);

    const QRectF text = textRect();
    // A narrow pill has no space beside the waveform, so both lines are left out.
    if (text.width() <= 0)
        return;
    const QFontMetricsF listening(listeningFont());
    const QFontMetricsF hint(hintFont());
    // Where the waveform sets the pill's height, the two lines are lower than the text area and
    // the slack is split evenly above and below. Otherwise the block fills the area exactly.
    const qreal block = listening.height() + pillTextSpacing + hint.height();
    const qreal top = text.center().y() - block / 2;
    painter.setFont(listeningFont());
    painter.setPen(Qt::white);
    painter.drawText(QRectF(text.left(), top, text.width(), listening.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     listening.elidedText(tr("Listening"), Qt::ElideRight, text.width()));
    painter.setFont(hintFont());
    painter.setPen(SemanticColors::withOpacity(Qt::white, 0.62));
    painter.drawText(QRectF(text.left(), top + listening.height() + pillTextSpacing, text.width(), hint.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownHint());
}

// Accent palette

namespace {

constexpr int swatchSide = 22;
// The swatch's 22 plus 3 on each side for the ring. Every swatch has this size, selected or not,
// so the row does not shift when the selection moves.
constexpr int ringSide = 28;

// One preset's round swatch; the selection ring reaches 3 beyond it.
class AccentSwatch : public QAbstractButton {
public:
    AccentSwatch(AppSettings &settings, AppThemeColor theme, QWidget *parent)
        : QAbstractButton(parent), m_settings(settings), m_theme(theme)
    {
        setObjectName(QStringLiteral("accentSwatch-") + theme.rawValue());
        setFixedSize(ringSide, ringSide);
        setCursor(Qt::PointingHandCursor);
        setToolTip(theme.displayName());
        setAccessibleName(theme.displayName());
        // Only stores the preset; the ring and check mark follow when the picker repaints its
        // swatches on settingsChanged.
        connect(this, &QAbstractButton::clicked, this,
                [this] { AccentColorPalettePicker::selectPreset(m_settings, m_theme); });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor color = colorFromHex(m_theme.hexCode());
        const QRectF circle((ringSide - swatchSide) / 2.0, (ringSide - swatchSide) / 2.0, swatchSide, swatchSide);
        // Drawn before the disc, which then covers the shadow's middle and leaves only its soft
        // edge.
        paintCachedShadow(painter, circle, ShadowStyle{SemanticColors::withOpacity(color, 0.35), 2, QPointF(0, 1),
                                                       swatchSide / 2.0});
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(circle);
        // Read from the settings at every paint, so the swatch holds no selected state that could
        // fall out of step.
        if (AccentColorPalettePicker::isSwatchSelected(m_settings, m_theme)) {
            const qreal mark = 10;
            SystemSymbols::paint(painter,
                                 QRectF(circle.center().x() - mark / 2, circle.center().y() - mark / 2, mark, mark),
                                 QStringLiteral("checkmark"), QColor(Qt::white));
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(SemanticColors::primary(palette()), 1.5));
            // Inset by half the pen, so the ring's outer edge just touches the widget's. It covers
            // the first 1.5, and another 1.5 stays free before the disc begins at 3.
            painter.drawEllipse(QRectF(0.75, 0.75, ringSide - 1.5, ringSide - 1.5));
        }
    }

private:
    AppSettings &m_settings;
    AppThemeColor m_theme;
};

// The well: the accent in use inside a rainbow rim.
class AccentColorWell : public QAbstractButton {
public:
    // Has no click handler of its own; the picker connects it to the colour dialog.
    AccentColorWell(AppSettings &settings, QWidget *parent) : QAbstractButton(parent), m_settings(settings)
    {
        setObjectName(QStringLiteral("accentColorWell"));
        setFixedSize(38, ringSide);
        setCursor(Qt::PointingHandCursor);
        setToolTip(QStringLiteral("Choose custom accent color"));
        setAccessibleName(QStringLiteral("Choose custom accent color"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Leaves 36 by 22, so the well looks as high as the swatches beside it.
        const QRectF rim = QRectF(rect()).adjusted(1, 3, -1, -3);
        // A conical gradient begins at the given angle, here the top, and runs counter-clockwise.
        // The first and last hues are equal, so no seam shows where the circle closes.
        QConicalGradient rainbow(rim.center(), 90);
        const char *hues[] = {"#FF3B30", "#FF9500", "#FFCC00", "#34C759", "#00C7BE", "#0A84FF", "#BF5AF2", "#FF3B30"};
        // The divisor is a floating-point number on purpose: whole-number division would put the
        // first seven stops at 0.
        for (int i = 0; i < 8; ++i)
            rainbow.setColorAt(i / 7.0, colorFromHex(QLatin1String(hues[i])));
        painter.setPen(Qt::NoPen);
        painter.setBrush(rainbow);
        painter.drawRoundedRect(rim, 6, 6);
        painter.setBrush(AccentColorPalettePicker::wellColor(m_settings));
        painter.setPen(QPen(SemanticColors::withOpacity(Qt::white, 0.8), 1));
        painter.drawRoundedRect(rim.adjusted(3, 3, -3, -3), 3.5, 3.5);
    }

private:
    AppSettings &m_settings;
};

} // namespace

// The child widgets belong to this picker through Qt's parent link; the list and the well pointer
// only refer to them.
AccentColorPalettePicker::AccentColorPalettePicker(AppSettings &settings, QWidget *parent)
    : QWidget(parent), m_settings(settings)
{
    setObjectName(QStringLiteral("accentColorPalettePicker"));
    auto *row = new QHBoxLayout(this);
    // Swatches are 22 apart by 10; each widget carries 3 of ring on every side.
    row->setContentsMargins(0, 4 - 3, 0, 4 - 3);
    row->setSpacing(10 - 2 * 3);
    for (const AppThemeColor &theme : supportedThemes()) {
        auto *swatch = new AccentSwatch(settings, theme, this);
        m_swatches.append(swatch);
        row->addWidget(swatch);
    }
    m_well = new AccentColorWell(settings, this);
    connect(m_well, &QAbstractButton::clicked, this, &AccentColorPalettePicker::openColorDialog);
    row->addWidget(m_well);
    // Takes up the spare width so that swatches and well stay together at the row's start.
    row->addStretch(1);
    // One signal refreshes all of them, because a new accent can change both the swatch losing the
    // ring and the one gaining it. update() merges repeated requests, so several changes in a row
    // need not mean several paints.
    connect(&settings, &AppSettings::settingsChanged, this, [this] {
        for (QAbstractButton *swatch : std::as_const(m_swatches))
            swatch->update();
        m_well->update();
    });
}

// Filters a copy of the full list and keeps its order. `custom` is left out because it is chosen
// through the well.
QList<AppThemeColor> AccentColorPalettePicker::supportedThemes()
{
    QList<AppThemeColor> themes = AppThemeColor::allCases();
    themes.removeIf([](const AppThemeColor &theme) { return theme == AppThemeColor::custom; });
    return themes;
}

bool AccentColorPalettePicker::isSwatchSelected(const AppSettings &settings, AppThemeColor theme)
{
    return settings.accentTheme().rawValue() == theme.rawValue();
}

void AccentColorPalettePicker::selectPreset(AppSettings &settings, AppThemeColor theme)
{
    settings.setAccentTheme(theme);
}

void AccentColorPalettePicker::storeCustomColor(AppSettings &settings, const QColor &color)
{
    settings.setAccentTheme(AppThemeColor::custom);
    settings.setCustomAccentHex(toHex(color));
}

// Also the colour the dialog opens with, so choosing starts from the accent in use.
QColor AccentColorPalettePicker::wellColor(const AppSettings &settings)
{
    return colorFromHex(settings.effectiveAccentHex());
}

// Null before the first use and again once a closed dialog has deleted itself, since the member is
// a QPointer.
QColorDialog *AccentColorPalettePicker::colorDialog() const
{
    return m_dialog;
}

// Keeps to one dialog at a time: while one exists, a further click brings it to the front. Closing
// deletes it and clears the QPointer, so the next click builds a new one with the current accent.
void AccentColorPalettePicker::openColorDialog()
{
    if (m_dialog) {
        m_dialog->raise();
        m_dialog->activateWindow();
        return;
    }
    // Window-modal and never nested: the answer comes back through a signal.
    auto *dialog = new QColorDialog(wellColor(m_settings), window());
    dialog->setObjectName(QStringLiteral("accentColorDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The colour is stored as "#RRGGBB", which has no place for an alpha value.
    dialog->setOption(QColorDialog::ShowAlphaChannel, false);
    dialog->setWindowTitle(QStringLiteral("Choose custom accent color"));
    // Emitted only when the user confirms a colour, so cancelling leaves the settings untouched.
    // With the picker as context, the connection ends if the picker is destroyed first.
    connect(dialog, &QColorDialog::colorSelected, this,
            [this](const QColor &color) { storeCustomColor(m_settings, color); });
    m_dialog = dialog;
    // open() returns at once, so the dialog has to live on the heap and be remembered in the
    // member before this call.
    dialog->open();
}
