#pragma once

#include "Settings/AppAppearanceMode.h"
#include "Theme/ColorScheme.h"

#include <QColor>
#include <QPalette>
#include <QWidget>

class AppSettings;
class DesktopColorScheme;

// Pushes the appearance mode onto the application. There is no colour-scheme
// API in Qt 6.4, so the application runs the Fusion style with our own light
// and dark palettes, set application-wide: every window, and every window
// opened later, takes the palette of the mode. `system` follows the desktop
// (DesktopColorScheme), also when the desktop changes its mind later.
// Main thread only, once the QApplication exists.
class ColorThemeBridge {
public:
    ColorThemeBridge() = delete;

    // Applies the palette of `mode` to the application and all its windows.
    static void applyAppearance(AppAppearanceMode mode);
    // Whether dark is in effect: the mode, or for `system` the desktop.
    static bool isDarkActive(const AppSettings &settings);
    // Leaves `system` for the opposite of what is shown, flips light and
    // dark, stores the new mode and applies it.
    static void toggleTheme(AppSettings &settings);

    // The scheme a mode shows now.
    static ColorScheme effectiveScheme(AppAppearanceMode mode);
    // The accent tint of the palettes (highlight, links); re-applies the last
    // mode. Default "#0A84FF".
    static void setAccentTint(const QColor &accent);
    // The last mode applied (`system` before any).
    static AppAppearanceMode appliedMode();
    // The desktop's scheme source in use.
    static DesktopColorScheme &desktop();
};

// An invisible widget that applies its mode whenever the mode is assigned
// (also the same one again) and whenever it moves into or out of a window,
// so that a window picks the mode up as soon as it holds one.
class AppearanceBridgingView : public QWidget {
    Q_OBJECT
public:
    explicit AppearanceBridgingView(QWidget *parent = nullptr);

    AppAppearanceMode mode() const { return m_mode; }
    void setMode(AppAppearanceMode mode);
    void updateAppearance();

protected:
    bool event(QEvent *event) override;

private:
    AppAppearanceMode m_mode = AppAppearanceMode::system;
};
