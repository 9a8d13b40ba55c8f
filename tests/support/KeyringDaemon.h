#pragma once

#include "SessionBus.h"

#include <memory>

// gnome-keyring's secret service on a private session bus, its login keyring
// created and unlocked with a throwaway password. Stops with the object.
class KeyringDaemon {
public:
    explicit KeyringDaemon(const SessionBus &bus);

    bool isRunning() const { return m_error.isEmpty(); }
    const QString &error() const { return m_error; }

    // Locks or unlocks the login keyring as the desktop would (unlocking with
    // its password, without a prompt). Empty when it worked, else why not.
    QString setLocked(bool locked);
    // The daemon's process (a test may stop it to freeze the keyring).
    qint64 processId() const { return m_daemon.process() ? m_daemon.process()->processId() : 0; }

private:
    QString m_error;
    QString m_busAddress;
    DaemonProcess m_daemon;
};

// The keyring of this test process, started on first use and kept until the
// process ends: the secret-service client connects to the first session bus
// it sees and stays with it, and GLib ends a process whose session bus goes
// away. The bus is this process's session bus from then on.
class ProcessKeyring {
public:
    // Why there is no keyring, or empty when there is one.
    static QString start();
    // The running keyring; only after start() returned empty.
    static KeyringDaemon &daemon();
    static SessionBus &bus();

private:
    ProcessKeyring();
    static ProcessKeyring &instance();

    QString m_error;
    std::unique_ptr<SessionBus> m_bus;
    std::unique_ptr<KeyringDaemon> m_daemon;
};
