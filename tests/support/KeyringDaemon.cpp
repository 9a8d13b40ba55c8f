#include "KeyringDaemon.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QThread>
#include <QUuid>

#include <memory>

KeyringDaemon::KeyringDaemon(const SessionBus &bus)
{
    if (!bus.isRunning()) {
        m_error = QStringLiteral("no session bus for the keyring: ") + bus.error();
        return;
    }
    const QString program = findProgram(QStringLiteral("gnome-keyring-daemon"),
                                        {QStringLiteral("/usr/bin/gnome-keyring-daemon")});
    // An empty password would not create the login keyring.
    if (!m_daemon.start(program,
                        {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                         QStringLiteral("--components=secrets")},
                        bus.environment(), QByteArrayLiteral("test"))) {
        m_error = QStringLiteral("gnome-keyring-daemon could not be started (is gnome-keyring installed?)");
        return;
    }
    const QString connectionName = QStringLiteral("quilvo-test-keyring-") + QUuid::createUuid().toString();
    bool owned = false;
    {
        QDBusConnection connection = QDBusConnection::connectToBus(bus.address(), connectionName);
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired() && m_daemon.isRunning()) {
            if (connection.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value()) {
                owned = true;
                break;
            }
            QThread::msleep(20);
        }
    }
    QDBusConnection::disconnectFromBus(connectionName);
    if (!owned) {
        m_error = QStringLiteral("gnome-keyring-daemon did not offer the secret service: ")
            + QString::fromUtf8(m_daemon.errors());
        m_daemon.stop();
    }
}

QString KeyringDaemon::startForThisProcess()
{
    struct Session {
        std::unique_ptr<SessionBus> bus;
        std::unique_ptr<KeyringDaemon> daemon;
        QString error;
    };
    static Session *session = [] {
        auto *started = new Session;
        started->bus = std::make_unique<SessionBus>();
        if (!started->bus->isRunning()) {
            started->error = started->bus->error();
            return started;
        }
        started->daemon = std::make_unique<KeyringDaemon>(*started->bus);
        if (started->daemon->isRunning())
            started->bus->exportToThisProcess();
        else
            started->error = started->daemon->error();
        return started;
    }();
    return session->error;
}
