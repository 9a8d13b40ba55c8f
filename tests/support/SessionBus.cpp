#include "SessionBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QUuid>

#include <csignal>
#include <sys/prctl.h>

bool daemonTestsMustRun()
{
    return qEnvironmentVariable("CI") == QLatin1String("true");
}

QString noSessionBusAddress()
{
    return QStringLiteral("unix:path=/nonexistent/quilvo-tests-start-their-own-bus");
}

bool DaemonProcess::start(const QString &program, const QStringList &arguments,
                          const QProcessEnvironment &environment, const QByteArray &input, bool keepInputOpen)
{
    stop();
    m_process = std::make_unique<QProcess>();
    m_process->setProcessEnvironment(environment);
    m_process->setProgram(program);
    m_process->setArguments(arguments);
    m_process->setChildProcessModifier([] {
        // Ends with the test process, even when that one crashes.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    });
    m_process->start();
    if (!m_process->waitForStarted(5000))
        return false;
    if (!input.isEmpty()) {
        // Nothing runs our event loop meanwhile: hand the bytes over now.
        m_process->write(input);
        m_process->waitForBytesWritten(5000);
    }
    if (!keepInputOpen)
        m_process->closeWriteChannel();
    return true;
}

void DaemonProcess::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(3000)) {
            m_process->kill();
            m_process->waitForFinished(3000);
        }
    }
    m_process.reset();
}

bool DaemonProcess::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

QByteArray DaemonProcess::readLine(int timeoutMs)
{
    if (!m_process)
        return {};
    const QDeadlineTimer deadline(timeoutMs);
    while (!m_process->canReadLine()) {
        if (deadline.hasExpired() || m_process->state() != QProcess::Running)
            return {};
        m_process->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    return m_process->readLine().trimmed();
}

QByteArray DaemonProcess::errors()
{
    return m_process ? m_process->readAllStandardError() : QByteArray();
}

QString findProgram(const QString &name, const QStringList &candidates)
{
    for (const QString &candidate : candidates) {
        if (QFileInfo(candidate).isExecutable())
            return candidate;
    }
    return name;
}

SessionBus::SessionBus(bool withAccessibility)
{
    if (!m_root.isValid()) {
        m_error = QStringLiteral("no temporary folder for the session bus");
        return;
    }
    QDir root(m_root.path());
    root.mkpath(QStringLiteral("run"));
    root.mkpath(QStringLiteral("home/.local/share/applications"));
    root.mkpath(QStringLiteral("home/.local/share/dbus-1/services"));
    root.mkpath(QStringLiteral("home/.config"));
    root.mkpath(QStringLiteral("home/.cache"));
    QFile::setPermissions(runtimeDirectory(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!startBus())
        return;
    if (withAccessibility)
        startAccessibility();
}

SessionBus::~SessionBus()
{
    // The accessibility launcher takes its own bus down with it; the registry
    // leaves when the session bus goes.
    m_accessibilityLauncher.stop();
    if (!m_connectionName.isEmpty())
        QDBusConnection::disconnectFromBus(m_connectionName);
    m_bus.stop();
    for (const auto &[name, value] : std::as_const(m_savedEnvironment)) {
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name.constData());
    }
}

QProcessEnvironment SessionBus::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString home = homeDirectory();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDirectory());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    // Settings stay in memory instead of the desktop's settings store.
    environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    environment.remove(QStringLiteral("SESSION_MANAGER"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("XDG_SESSION_TYPE"));
    if (!m_address.isEmpty())
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    return environment;
}

void SessionBus::exportToThisProcess()
{
    const QProcessEnvironment wanted = environment();
    for (const QString &key : wanted.keys()) {
        const QByteArray name = key.toLocal8Bit();
        const QByteArray value = wanted.value(key).toLocal8Bit();
        if (qgetenv(name.constData()) == value && qEnvironmentVariableIsSet(name.constData()))
            continue;
        m_savedEnvironment.append({name, qEnvironmentVariableIsSet(name.constData())
                                             ? std::optional<QByteArray>(qgetenv(name.constData()))
                                             : std::nullopt});
        qputenv(name.constData(), value);
    }
    for (const char *removed : {"SESSION_MANAGER", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"}) {
        if (qEnvironmentVariableIsSet(removed)) {
            m_savedEnvironment.append({QByteArray(removed), qgetenv(removed)});
            qunsetenv(removed);
        }
    }
}

bool SessionBus::startBus()
{
    const QString configPath = m_root.path() + QStringLiteral("/bus.conf");
    const QString socketPath = runtimeDirectory() + QStringLiteral("/bus");
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("cannot write the bus configuration");
        return false;
    }
    config.write(QStringLiteral(
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig>\n"
        "  <type>session</type>\n"
        "  <listen>unix:path=%1</listen>\n"
        "  <auth>EXTERNAL</auth>\n"
        "  <servicedir>%2</servicedir>\n"
        "  <policy context=\"default\">\n"
        "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
        "    <allow eavesdrop=\"true\"/>\n"
        "    <allow own=\"*\"/>\n"
        "  </policy>\n"
        "</busconfig>\n")
                     .arg(socketPath, serviceDirectory())
                     .toUtf8());
    config.close();

    const QString program = findProgram(QStringLiteral("dbus-daemon"), {QStringLiteral("/usr/bin/dbus-daemon")});
    if (!m_bus.start(program,
                     {QStringLiteral("--config-file=") + configPath, QStringLiteral("--nofork"),
                      QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")},
                     environment())) {
        m_error = QStringLiteral("dbus-daemon could not be started");
        return false;
    }
    m_address = QString::fromUtf8(m_bus.readLine(5000));
    if (m_address.isEmpty()) {
        m_error = QStringLiteral("dbus-daemon gave no address: ") + QString::fromUtf8(m_bus.errors());
        return false;
    }
    m_connectionName = QStringLiteral("quilvo-test-bus-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QDBusConnection connection = QDBusConnection::connectToBus(m_address, m_connectionName);
    if (!connection.isConnected()) {
        m_error = QStringLiteral("the private session bus does not answer");
        return false;
    }
    return true;
}

bool SessionBus::waitForName(const QString &name, int timeoutMs)
{
    const QDBusConnection connection(m_connectionName);
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (connection.interface()->isServiceRegistered(name).value())
            return true;
        QThread::msleep(20);
    }
    return false;
}

bool SessionBus::startAccessibility()
{
    const QString launcher = findProgram(QStringLiteral("at-spi-bus-launcher"),
                                         {QStringLiteral("/usr/libexec/at-spi-bus-launcher"),
                                          QStringLiteral("/usr/lib/at-spi2-core/at-spi-bus-launcher"),
                                          QStringLiteral("/usr/lib/at-spi2/at-spi-bus-launcher")});
    if (!m_accessibilityLauncher.start(launcher, {QStringLiteral("--launch-immediately")}, environment())) {
        m_error = QStringLiteral("at-spi-bus-launcher could not be started (is at-spi2-core installed?)");
        return false;
    }
    if (!waitForName(QStringLiteral("org.a11y.Bus"), 5000)) {
        m_error = QStringLiteral("at-spi-bus-launcher did not come up: ")
            + QString::fromUtf8(m_accessibilityLauncher.errors());
        return false;
    }
    QDBusMessage enable = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    enable << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled")
           << QVariant::fromValue(QDBusVariant(true));
    const QDBusMessage reply = QDBusConnection(m_connectionName).call(enable, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        m_error = QStringLiteral("the accessibility bus could not be turned on: ") + reply.errorMessage();
        return false;
    }
    return startRegistry();
}

bool SessionBus::startRegistry()
{
    // Asking the registry for the desktop starts it on the accessibility bus,
    // as a desktop session has it from the start.
    const QDBusMessage address = QDBusConnection(m_connectionName)
                                     .call(QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"),
                                                                          QStringLiteral("/org/a11y/bus"),
                                                                          QStringLiteral("org.a11y.Bus"),
                                                                          QStringLiteral("GetAddress")),
                                           QDBus::Block, 5000);
    if (address.type() != QDBusMessage::ReplyMessage || address.arguments().isEmpty()) {
        m_error = QStringLiteral("the accessibility bus has no address: ") + address.errorMessage();
        return false;
    }
    m_accessibilityAddress = address.arguments().constFirst().toString();
    const QString name = m_connectionName + QStringLiteral("-a11y");
    QDBusMessage reply;
    {
        const QDBusConnection accessibility = QDBusConnection::connectToBus(m_accessibilityAddress, name);
        reply = accessibility.call(QDBusMessage::createMethodCall(QStringLiteral("org.a11y.atspi.Registry"),
                                                                  QStringLiteral("/org/a11y/atspi/accessible/root"),
                                                                  QStringLiteral("org.a11y.atspi.Accessible"),
                                                                  QStringLiteral("GetChildren")),
                                   QDBus::Block, 10000);
    }
    QDBusConnection::disconnectFromBus(name);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        m_error = QStringLiteral("the accessibility registry does not answer: ") + reply.errorMessage();
        return false;
    }
    return true;
}
