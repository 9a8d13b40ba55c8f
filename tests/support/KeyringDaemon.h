#pragma once

#include "SessionBus.h"

// gnome-keyring's secret service on a private session bus, its login keyring
// created and unlocked with a throwaway password. Stops with the object.
class KeyringDaemon {
public:
    explicit KeyringDaemon(const SessionBus &bus);

    bool isRunning() const { return m_error.isEmpty(); }
    const QString &error() const { return m_error; }

private:
    QString m_error;
    DaemonProcess m_daemon;
};
