#pragma once

#include "SessionBus.h"

// gnome-keyring's secret service on a private session bus, its login keyring
// created and unlocked with a throwaway password. Stops with the object.
class KeyringDaemon {
public:
    explicit KeyringDaemon(const SessionBus &bus);

    // A keyring on a private bus that this whole process uses, started on
    // first call; why there is none, or empty when it runs. Kept for the
    // process's life: the secret-service client stays with the first session
    // bus it sees, and GLib ends a process whose session bus goes away (the
    // daemons end with the process).
    static QString startForThisProcess();

    bool isRunning() const { return m_error.isEmpty(); }
    const QString &error() const { return m_error; }

private:
    QString m_error;
    DaemonProcess m_daemon;
};
