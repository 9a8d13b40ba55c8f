/*
 * Launches a dbus-daemon on a socket in a temporary folder, reads the address it prints, and opens
 * a named QtDBus connection to it. A step that fails leaves its reason in m_failure. connection()
 * finds the connection again by that name, and the destructor closes it before stopping the
 * daemon.
 */
#include "PrivateSessionBus.h"

#include <QStandardPaths>
#include <QUuid>

PrivateSessionBus::PrivateSessionBus()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (program.isEmpty()) {
        m_failure = QStringLiteral("dbus-daemon is not installed");
        return;
    }
    if (!m_folder.isValid()) {
        m_failure = QStringLiteral("no temporary folder for the bus");
        return;
    }
    m_daemon.setProgram(program);
    m_daemon.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                           QStringLiteral("--print-address=1"),
                           QStringLiteral("--address=unix:path=") + m_folder.path() + QStringLiteral("/bus")});
    m_daemon.setStandardInputFile(QProcess::nullDevice());
    // Keeps error messages out of standard output, where the first line is taken as the address.
    m_daemon.setProcessChannelMode(QProcess::SeparateChannels);
    m_daemon.start();
    if (!m_daemon.waitForStarted(5000)) {
        m_failure = QStringLiteral("dbus-daemon did not start: ") + m_daemon.errorString();
        return;
    }
    // The condition does the work: it ends with a whole line buffered, or when nothing more
    // arrives within 5 seconds or the daemon exits. In the latter cases the address may stay
    // empty, which is checked next.
    while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(5000)) {
    }
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    if (m_address.isEmpty()) {
        m_failure = QStringLiteral("dbus-daemon gave no address: ") + QString::fromUtf8(m_daemon.readAllStandardError());
        return;
    }
    // QtDBus keeps connections in a table shared by the process, so a fixed name would make two of
    // these objects share one connection.
    m_connectionName = QStringLiteral("private-bus-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!QDBusConnection::connectToBus(m_address, m_connectionName).isConnected())
        m_failure = QStringLiteral("cannot connect to the private bus at ") + m_address;
}

PrivateSessionBus::~PrivateSessionBus()
{
    // The name is still empty if the constructor gave up before connecting.
    if (!m_connectionName.isEmpty())
        QDBusConnection::disconnectFromBus(m_connectionName);
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(3000)) {
            m_daemon.kill();
            m_daemon.waitForFinished(-1);
        }
    }
}

QDBusConnection PrivateSessionBus::connection() const
{
    return QDBusConnection(m_connectionName);
}
