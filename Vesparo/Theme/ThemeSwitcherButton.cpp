/*
 * Draws a round button that shows a sun or a moon and changes the stored appearance mode. A click
 * goes to switchTheme() and a context-menu pick to chooseMode(); both start the springs and pass
 * the change on through ColorThemeBridge. A frame timer then runs step(), which advances rotation
 * and scale until both settle, and paintEvent() reads those values together with a separate hover
 * fade. Tooltip and accessible texts are rebuilt by refreshTexts() whenever the stored mode or the
 * palette changes.
 */
#include "ThemeSwitcherButton.h"

#include "ColorThemeBridge.h"
#include "Localization/LocalizedStrings.h"
#include "Settings/AppSettings.h"
#include "SystemSymbols.h"
#include "Theme/HexColor.h"
#include "ThemeStyle.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QEnterEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr qreal iconSide = 16;

// Adds the stored mode as the control's accessible value.
class SwitcherAccessible : public QAccessibleWidget {
public:
    explicit SwitcherAccessible(QWidget *widget) : QAccessibleWidget(widget, QAccessible::Button) {}
    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value) {
            // The value is read from the dynamic property that refreshTexts() keeps current; if
            // the cast fails, the base class answers.
            if (auto *button = qobject_cast<ThemeSwitcherButton *>(widget()))
                return button->property("appearanceValue").toString();
        }
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface *switcherAccessibleFactory(const QString &className, QObject *object)
{
    // Qt asks by class name, so this string must match the class. Returning null leaves other
    // objects to other factories.
    if (className == QLatin1String("ThemeSwitcherButton") && object && object->isWidgetType())
        return new SwitcherAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

// The points lie in the icon's own coordinates, so the gradient turns with it. For a rect from -8
// to 8, dark runs from (-8,-8) to (8,8) and light from (0,-8) to (0,8).
QLinearGradient iconGradient(bool dark, const QRectF &rect)
{
    if (dark) {
        QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
        gradient.setColorAt(0, colorFromHex(u"#5E5CE6"));
        gradient.setColorAt(1, colorFromHex(u"#0A84FF"));
        return gradient;
    }
    QLinearGradient gradient(QPointF(rect.center().x(), rect.top()), QPointF(rect.center().x(), rect.bottom()));
    gradient.setColorAt(0, colorFromHex(u"#FF9500"));
    gradient.setColorAt(1, colorFromHex(u"#FF5E3A"));
    return gradient;
}

// Takes what is shown, not what is stored: with `system` stored on a dark desktop the next name is
// Light's.
QString nextName(bool isDark)
{
    return AppAppearanceMode(isDark ? AppAppearanceMode::light : AppAppearanceMode::dark).displayName();
}

} // namespace

ThemeSwitcherButton::ThemeSwitcherButton(AppSettings &settings, QWidget *parent)
    : QAbstractButton(parent), m_settings(settings)
{
    // The factory list is global to the process, so a static local installs the function once
    // however many buttons are made.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(switcherAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);

    setObjectName(QStringLiteral("themeSwitcherButton"));
    setFixedSize(controlSide, controlSide);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setAccessibleName(tr("Appearance"));
    m_frames.setInterval(16);
    connect(&m_frames, &QTimer::timeout, this, &ThemeSwitcherButton::step);
    m_hoverAnimation.setDuration(150);
    m_hoverAnimation.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&m_hoverAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_hoverProgress = value.toReal();
        update();
    });
    connect(this, &QAbstractButton::clicked, this, &ThemeSwitcherButton::switchTheme);
    // Needed beside changeEvent(): going from Dark to `system` on a dark desktop may leave the
    // palette alone, yet the tooltip must name the new mode.
    connect(&settings, &AppSettings::appearanceModeChanged, this, [this] {
        refreshTexts();
        update();
    });
    refreshTexts();
}

QString ThemeSwitcherButton::tooltipText(AppAppearanceMode stored, bool isDark)
{
    return tr("Current: %1. Click to switch to %2. Right-click for Light, Dark, or System.")
        .arg(stored.displayName(), nextName(isDark));
}

QString ThemeSwitcherButton::accessibilityHint(bool isDark)
{
    return tr("Switches to %1").arg(nextName(isDark));
}

QList<std::pair<QString, std::optional<AppAppearanceMode>>> ThemeSwitcherButton::menuItems()
{
    return {
        {QStringLiteral("Light Theme"), AppAppearanceMode(AppAppearanceMode::light)},
        {QStringLiteral("Dark Theme"), AppAppearanceMode(AppAppearanceMode::dark)},
        {QString(), std::nullopt},
        {LocalizedStrings::linuxWording(QStringLiteral("Match macOS System")), AppAppearanceMode(AppAppearanceMode::system)},
    };
}

bool ThemeSwitcherButton::isDark() const
{
    return ColorThemeBridge::isDarkActive(m_settings);
}

void ThemeSwitcherButton::switchTheme()
{
    triggerSpringAnimation();
    ColorThemeBridge::toggleTheme(m_settings);
}

void ThemeSwitcherButton::chooseMode(AppAppearanceMode mode)
{
    // Compares stored modes, not looks: picking Dark while `system` shows dark is still a change.
    if (mode.rawValue() == m_settings.appearanceMode().rawValue())
        return;
    triggerSpringAnimation();
    m_settings.setAppearanceMode(mode);
    ColorThemeBridge::applyAppearance(mode);
}

std::unique_ptr<QMenu> ThemeSwitcherButton::makeMenu()
{
    // The caller owns the menu; the button is also its Qt parent, so deleting the menu first
    // detaches it.
    auto menu = std::make_unique<QMenu>(this);
    for (const auto &[title, mode] : menuItems()) {
        if (!mode) {
            menu->addSeparator();
            continue;
        }
        // The mode is captured by value because the list from menuItems() is gone once the loop
        // ends, before any action fires.
        menu->addAction(title, this, [this, chosen = *mode] { chooseMode(chosen); });
    }
    return menu;
}

void ThemeSwitcherButton::contextMenuEvent(QContextMenuEvent *event)
{
    const std::unique_ptr<QMenu> menu = makeMenu();
    // exec() returns only after the menu closes, so the local menu outlives the chosen action.
    menu->exec(event->globalPos());
}

void ThemeSwitcherButton::triggerSpringAnimation()
{
    // Builds on the target, not the shown angle: two quick clicks from 0 aim at 180, then 360,
    // even if the icon has only reached 90. Icons thus come to rest on multiples of 180.
    m_rotation.animateTo(m_rotation.target() + 180, 0.36, 0.62);
    m_scale.animateTo(1.08, 0.36, 0.62);
    // Each change settles on its own; a later pop does not cancel it.
    QTimer::singleShot(settleDelayMs, this, [this] {
        m_scale.animateTo(1.0, 0.25, 0.75);
        // The frames may have stopped before this delay ran out. Restarting the clock keeps the
        // idle time out of the first step.
        if (!m_frames.isActive()) {
            m_clock.restart();
            m_frames.start();
        }
    });
    // A running clock is left alone, or the time since the last frame would be lost.
    if (!m_frames.isActive()) {
        m_clock.restart();
        m_frames.start();
    }
}

void ThemeSwitcherButton::step()
{
    const double seconds = m_clock.restart() / 1000.0;
    // Both springs advance before the test; calling them inside the condition would skip the scale
    // while the rotation still moves.
    const bool rotating = m_rotation.advance(seconds);
    const bool scaling = m_scale.advance(seconds);
    if (!rotating && !scaling)
        m_frames.stop();
    update();
}

void ThemeSwitcherButton::refreshTexts()
{
    const bool dark = isDark();
    setToolTip(tooltipText(m_settings.appearanceMode(), dark));
    setAccessibleDescription(accessibilityHint(dark));
    setProperty("appearanceValue", m_settings.appearanceMode().displayName());
}

void ThemeSwitcherButton::changeEvent(QEvent *event)
{
    // The desktop or the mode changed what is in effect.
    if (event->type() == QEvent::PaletteChange)
        refreshTexts();
    QAbstractButton::changeEvent(event);
}

bool ThemeSwitcherButton::hitButton(const QPoint &position) const
{
    // Limits clicks to the circle: in the 28 by 28 square, (2,2) is about 17 from the centre,
    // beyond the radius of 14, and misses.
    QPainterPath circle;
    circle.addEllipse(QRectF(rect()));
    return circle.contains(position);
}

void ThemeSwitcherButton::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    m_hovered = true;
    m_hoverAnimation.stop();
    // Starts from the current progress, so re-entering during a fade-out does not jump.
    m_hoverAnimation.setStartValue(m_hoverProgress);
    m_hoverAnimation.setEndValue(1.0);
    m_hoverAnimation.start();
}

void ThemeSwitcherButton::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    m_hovered = false;
    m_hoverAnimation.stop();
    m_hoverAnimation.setStartValue(m_hoverProgress);
    m_hoverAnimation.setEndValue(0.0);
    m_hoverAnimation.start();
}

void ThemeSwitcherButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = SemanticColors::primary(palette());
    const QRectF circle(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(SemanticColors::withOpacity(primary, 0.06 + 0.04 * m_hoverProgress));
    painter.drawEllipse(circle);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(SemanticColors::withOpacity(primary, 0.08 + 0.08 * m_hoverProgress), 0.8));
    // Insets by half the 0.8 pen width, so the stroke stays inside the widget instead of being cut
    // at its edge.
    painter.drawEllipse(circle.adjusted(0.4, 0.4, -0.4, -0.4));

    const bool dark = isDark();
    // Centred on the origin, so that after the translation the rotation and scaling happen about
    // the button's middle.
    const QRectF icon(-iconSide / 2, -iconSide / 2, iconSide, iconSide);
    painter.translate(circle.center());
    painter.rotate(m_rotation.value());
    painter.scale(m_scale.value(), m_scale.value());
    SystemSymbols::paint(painter, icon, dark ? QStringLiteral("moon.stars.fill") : QStringLiteral("sun.max.fill"),
                         iconGradient(dark, icon));
}
