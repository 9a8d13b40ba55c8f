#include "KeyringDaemon.h"

#include "LeftoverProcesses.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QThread>
#include <QUuid>

#include <cstdlib>

namespace {

// A secret as the Secret Service passes it: (session, parameters, value, content type).
struct SecretValue {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

QDBusArgument &operator<<(QDBusArgument &argument, const SecretValue &secret)
{
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, SecretValue &secret)
{
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

const QString secretsService = QStringLiteral("org.freedesktop.secrets");
const QString secretsPath = QStringLiteral("/org/freedesktop/secrets");
const QString loginCollection = QStringLiteral("/org/freedesktop/secrets/collection/login");
const QByteArray keyringPassword = QByteArrayLiteral("test");

} // namespace

Q_DECLARE_METATYPE(SecretValue)

KeyringDaemon::KeyringDaemon(const SessionBus &bus) : m_busAddress(bus.address())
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
                        bus.environment(), keyringPassword)) {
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

QString KeyringDaemon::setLocked(bool locked)
{
    qDBusRegisterMetaType<SecretValue>();
    const QString connectionName = QStringLiteral("quilvo-test-keyring-lock-") + QUuid::createUuid().toString();
    QString error;
    {
        QDBusConnection connection = QDBusConnection::connectToBus(m_busAddress, connectionName);
        const auto call = [&](const QString &interface, const QString &method, const QVariantList &arguments) {
            QDBusMessage message = QDBusMessage::createMethodCall(secretsService, secretsPath, interface, method);
            message.setArguments(arguments);
            const QDBusMessage reply = connection.call(message, QDBus::Block, 10000);
            if (reply.type() == QDBusMessage::ErrorMessage)
                error = method + QStringLiteral(": ") + reply.errorMessage();
            return reply;
        };
        if (locked) {
            call(QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"),
                 {QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(loginCollection)})});
        } else {
            // A plain session, so the password can travel without a prompt.
            const QDBusMessage opened =
                call(QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("OpenSession"),
                     {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
            if (error.isEmpty() && opened.arguments().size() == 2) {
                const SecretValue secret{opened.arguments().at(1).value<QDBusObjectPath>(), {}, keyringPassword,
                                         QStringLiteral("text/plain")};
                call(QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
                     QStringLiteral("UnlockWithMasterPassword"),
                     {QVariant::fromValue(QDBusObjectPath(loginCollection)), QVariant::fromValue(secret)});
            } else if (error.isEmpty()) {
                error = QStringLiteral("OpenSession gave no session");
            }
        }
    }
    QDBusConnection::disconnectFromBus(connectionName);
    return error;
}

ProcessKeyring::ProcessKeyring()
{
    // Its daemons serve every later test of the program.
    LeftoverProcesses::KeptForTheRun kept;
    m_bus = std::make_unique<SessionBus>();
    if (!m_bus->isRunning()) {
        m_error = m_bus->error();
        return;
    }
    m_daemon = std::make_unique<KeyringDaemon>(*m_bus);
    if (m_daemon->isRunning())
        m_bus->exportToThisProcess();
    else
        m_error = m_daemon->error();
}

ProcessKeyring &ProcessKeyring::instance()
{
    // Never destroyed: its daemons outlive the test's application object. Its
    // folder still goes at exit, or every test program would leave one behind.
    static auto *keyring = [] {
        auto *made = new ProcessKeyring;
        static const QString root = made->m_bus->rootDirectory();
        std::atexit([] { QDir(root).removeRecursively(); });
        return made;
    }();
    return *keyring;
}

QString ProcessKeyring::start()
{
    return instance().m_error;
}

KeyringDaemon &ProcessKeyring::daemon()
{
    return *instance().m_daemon;
}

SessionBus &ProcessKeyring::bus()
{
    return *instance().m_bus;
}
