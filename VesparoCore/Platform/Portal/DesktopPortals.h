#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

class PortalGlobalShortcuts;
class PortalRegistry;
class PortalRemoteKeyboard;
class PreferencesStore;

// The portal services of a Wayland session, one set per program: the global
// shortcuts the shortcut monitor listens to and the remote keyboard text
// insertion pastes with. Made by the application on Wayland only; while one
// exists, shared() answers it (the insertion layer finds the keyboard there).
// Main thread only.
class DesktopPortals : public QObject {
    Q_OBJECT
public:
    // `preferences` keeps the keyboard's grant and must outlive this.
    DesktopPortals(const QDBusConnection &bus, PreferencesStore &preferences, QObject *parent = nullptr);
    ~DesktopPortals() override;

    // The one in use, or none (X11 sessions, tests that made none).
    static DesktopPortals *shared();

    PortalGlobalShortcuts &shortcuts() { return *m_shortcuts; }
    PortalRemoteKeyboard &keyboard() { return *m_keyboard; }
    // The registration of the application id on this connection, or none
    // (registerApplication() was not called for it).
    PortalRegistry *registry() const;

    // The application id, which names the desktop entry the desktop lists
    // the shortcuts under.
    static const QString applicationId;
    // Tells the portal which application this connection is, before any
    // other portal call on it (the portal refuses it afterwards); the portal
    // calls of this connection wait for the answer (PortalRegistry), none of
    // them on the main thread. The registration lives as long as the
    // application object.
    static void registerApplication(const QDBusConnection &bus);

private:
    QDBusConnection m_bus;
    PortalGlobalShortcuts *m_shortcuts;
    PortalRemoteKeyboard *m_keyboard;
};
