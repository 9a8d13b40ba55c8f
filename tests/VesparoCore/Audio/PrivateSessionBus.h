#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A dbus-daemon of this test alone, listening in a temporary folder, and
// this process's connection to it. Stopped (daemon and connection) when the
// object goes away.
class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus &) = delete;
    PrivateSessionBus &operator=(const PrivateSessionBus &) = delete;

    bool isRunning() const { return m_failure.isEmpty(); }
    // Why the bus could not be started.
    QString failure() const { return m_failure; }
    QString address() const { return m_address; }
    QDBusConnection connection() const;

private:
    QTemporaryDir m_folder;
    QProcess m_daemon;
    QString m_address;
    QString m_connectionName;
    QString m_failure;
};
