#pragma once

#include "Theme/ColorScheme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QPalette>

#include <optional>

// The desktop's own light or dark choice, which the `system` appearance and
// the tray images follow. Read from the XDG desktop portal
// ("org.freedesktop.appearance" "color-scheme": 1 dark, 2 light) and kept up
// to date through its SettingChanged signal; with no portal, no answer or
// "no preference", the lightness of the platform palette decides. Main
// thread only.
class DesktopColorScheme : public QObject {
    Q_OBJECT
public:
    // Follows the portal on `bus` (not connected: no portal). `platformPalette`
    // is the palette the platform gave before the application set its own,
    // which decides until the portal answered. The portal is asked without
    // waiting: made early, its answer is in before a window is first drawn.
    DesktopColorScheme(const QDBusConnection &bus, const QPalette &platformPalette, QObject *parent = nullptr);
    // A desktop that never changes its mind (tests, sessions without a bus).
    explicit DesktopColorScheme(ColorScheme fixed, QObject *parent = nullptr);

    ColorScheme scheme() const;
    bool isDark() const { return scheme() == ColorScheme::dark; }
    // The portal's answer, when it gave a light or dark one.
    std::optional<ColorScheme> portalScheme() const { return m_portalScheme; }

    // The portal's color-scheme value as a scheme; 0 ("no preference") and
    // unknown values give none.
    static std::optional<ColorScheme> schemeFromPortalValue(const QVariant &value);
    // Whether a palette draws light text on a dark window.
    static bool paletteIsDark(const QPalette &palette);

    // The program's source (kept by the open SharedObjectScope), made on
    // first use on the session bus unless one was installed before; its
    // platform palette is the application's palette at that moment.
    static DesktopColorScheme &shared();
    // Replaces the program's source (null: a fresh one on the next use).
    static void installShared(std::unique_ptr<DesktopColorScheme> source);

signals:
    // After the scheme in effect changed.
    void schemeChanged(ColorScheme scheme);

private slots:
    void onSettingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value);

private:
    static QDBusMessage readMessage();
    void readPortal();
    void sendRead();
    void takePortalValue(const std::optional<ColorScheme> &scheme);

    QDBusConnection m_bus;
    std::optional<ColorScheme> m_fallback;
    std::optional<ColorScheme> m_portalScheme;
    ColorScheme m_fixed = ColorScheme::light;
    bool m_isFixed = false;
    bool m_heardChange = false;
};
