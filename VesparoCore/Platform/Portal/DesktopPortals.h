#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

class PortalGlobalShortcuts;

// The portal services of a Wayland session, one set per program: the global
// shortcuts the shortcut monitor listens to. Made by the application on
// Wayland only; while one exists, shared() answers it. Main thread only.
class DesktopPortals : public QObject {
    Q_OBJECT
public:
    explicit DesktopPortals(const QDBusConnection &bus, QObject *parent = nullptr);
    ~DesktopPortals() override;

    // The one in use, or none (X11 sessions, tests that made none).
    static DesktopPortals *shared();

    PortalGlobalShortcuts &shortcuts() { return *m_shortcuts; }

    // The application id, which names the desktop entry the desktop lists
    // the shortcuts under.
    static const QString applicationId;
    // Tells the portal which application this connection is, before any
    // other portal call on it (the portal refuses it afterwards). Without
    // waiting; a portal without the registry just answers an error.
    static void registerApplication(const QDBusConnection &bus);

private:
    PortalGlobalShortcuts *m_shortcuts;
};
