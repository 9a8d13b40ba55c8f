#include "ColorThemeBridge.h"

#include "DesktopColorScheme.h"
#include "Settings/AppSettings.h"
#include "ThemeStyle.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>

namespace {

struct BridgeState {
    AppAppearanceMode appliedMode = AppAppearanceMode::system;
    bool applied = false;
    QColor accent = QColor(10, 132, 255);
    QPointer<DesktopColorScheme> watched;
    QMetaObject::Connection watch;
};

BridgeState &state()
{
    static BridgeState bridge;
    return bridge;
}

// Re-applies `system` when the desktop changes its scheme. Follows the
// source when a new one was installed.
void watchDesktop(DesktopColorScheme &desktop)
{
    BridgeState &bridge = state();
    if (bridge.watched == &desktop)
        return;
    QObject::disconnect(bridge.watch);
    bridge.watched = &desktop;
    bridge.watch = QObject::connect(&desktop, &DesktopColorScheme::schemeChanged, qApp, [] {
        if (state().applied && state().appliedMode == AppAppearanceMode::system)
            ColorThemeBridge::applyAppearance(AppAppearanceMode::system);
    });
}

void useFusion()
{
    if (qobject_cast<QApplication *>(QCoreApplication::instance()) == nullptr)
        return;
    if (QApplication::style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0) {
        if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
            QApplication::setStyle(fusion);
    }
}

} // namespace

DesktopColorScheme &ColorThemeBridge::desktop()
{
    DesktopColorScheme &desktop = DesktopColorScheme::shared();
    watchDesktop(desktop);
    return desktop;
}

ColorScheme ColorThemeBridge::effectiveScheme(AppAppearanceMode mode)
{
    switch (mode.value()) {
    case AppAppearanceMode::dark:
        return ColorScheme::dark;
    case AppAppearanceMode::light:
        return ColorScheme::light;
    case AppAppearanceMode::system:
        break;
    }
    return desktop().scheme();
}

void ColorThemeBridge::applyAppearance(AppAppearanceMode mode)
{
    // The desktop source keeps the platform's palette: it must exist before
    // ours is set, whatever the first mode.
    desktop();
    const ColorScheme scheme = effectiveScheme(mode);
    BridgeState &bridge = state();
    bridge.appliedMode = mode;
    bridge.applied = true;
    useFusion();
    const QPalette palette = themePalette(scheme, bridge.accent);
    // Every window follows the application palette, also those opened
    // later; widgets are told (and repaint) only when something changed.
    if (QGuiApplication::palette() != palette) {
        QApplication::setPalette(palette);
        // Windows take the palette from posted events: deliver them now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
    }
}

bool ColorThemeBridge::isDarkActive(const AppSettings &settings)
{
    return effectiveScheme(settings.appearanceMode()) == ColorScheme::dark;
}

void ColorThemeBridge::toggleTheme(AppSettings &settings)
{
    AppAppearanceMode next = AppAppearanceMode::dark;
    switch (settings.appearanceMode().value()) {
    case AppAppearanceMode::dark:
        next = AppAppearanceMode::light;
        break;
    case AppAppearanceMode::light:
        next = AppAppearanceMode::dark;
        break;
    case AppAppearanceMode::system:
        next = isDarkActive(settings) ? AppAppearanceMode::light : AppAppearanceMode::dark;
        break;
    }
    settings.setAppearanceMode(next);
    applyAppearance(next);
}

void ColorThemeBridge::setAccentTint(const QColor &accent)
{
    BridgeState &bridge = state();
    bridge.accent = accent.isValid() ? accent : QColor(10, 132, 255);
    if (bridge.applied)
        applyAppearance(bridge.appliedMode);
}

AppAppearanceMode ColorThemeBridge::appliedMode()
{
    return state().appliedMode;
}

AppearanceBridgingView::AppearanceBridgingView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(0, 0);
}

void AppearanceBridgingView::setMode(AppAppearanceMode mode)
{
    m_mode = mode;
    updateAppearance();
}

void AppearanceBridgingView::updateAppearance()
{
    ColorThemeBridge::applyAppearance(m_mode);
}

bool AppearanceBridgingView::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ParentChange)
        updateAppearance();
    return handled;
}
