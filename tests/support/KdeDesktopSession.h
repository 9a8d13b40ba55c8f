#pragma once

#include "SessionBus.h"

#include <QString>
#include <QTemporaryDir>

// A headless KDE Plasma desktop's portal on a test bus: the compositor
// (kwin_wayland on a virtual output, which also matches the global
// shortcuts), the KDE portal backend, and xdg-desktop-portal in front of
// them, as Debian 12 has them (xdg-desktop-portal 1.16, Plasma 5.27). The
// backend starts a remote desktop session of a program without a sandbox
// without a dialog (it only notifies), so nothing waits for a user; it is
// ready once it grants one (it takes its name on the bus before it knows
// the compositor's screen, and refuses a session until then). Everything
// it starts ends with it.
class KdeDesktopSession {
public:
    explicit KdeDesktopSession(const SessionBus &bus);
    // On the bus at `busAddress`, whose programs get `environment`.
    KdeDesktopSession(const QString &busAddress, const QProcessEnvironment &environment);
    ~KdeDesktopSession();
    KdeDesktopSession(const KdeDesktopSession &) = delete;
    KdeDesktopSession &operator=(const KdeDesktopSession &) = delete;

    // Empty when the portal answers.
    QString failure() const { return m_failure; }
    // For a program to show a window on the compositor (Qt's Wayland
    // platform, which needs qt6-wayland).
    QProcessEnvironment clientEnvironment() const;
    // What the three programs wrote on standard error, for a failing test.
    QString log();
    // Ends xdg-desktop-portal, or its KDE backend, and starts it again (as
    // an update or a crash of it does); false when it did not come back.
    bool restartPortal();
    bool restartBackend();
    // Ends xdg-desktop-portal, which the bus then starts again at the next
    // call to it (D-Bus activation, as a desktop session does); false when
    // that could not be arranged.
    bool restartPortalOnDemand();
    // Whether the portal holds a session a client made with this token.
    bool portalHasSession(const QString &token);
    // The processes of xdg-desktop-portal and of its KDE backend, to freeze
    // (SIGSTOP) and thaw; 0 when not running.
    qint64 portalProcessId() const;
    qint64 backendProcessId() const;

private:
    bool start(const QString &busAddress, QProcessEnvironment environment);
    bool waitForName(const QString &name);
    // Serves the event loop until the portal grants a remote keyboard.
    bool waitForRemoteDesktop();
    // Makes the bus start the portal no more, and ends one it started.
    void endPortalOnDemand();

    QTemporaryDir m_programs;
    QString m_connectionName;
    QString m_failure;
    QProcessEnvironment m_environment;
    DaemonProcess m_compositor;
    DaemonProcess m_backend;
    DaemonProcess m_portal;
    // The bus's service file for the portal, while there is one.
    QString m_portalService;
};
