#include "KdeDesktopSession.h"

#include "FakeDesktopPortal.h"

#include "Platform/InMemoryPreferencesStore.h"
#include "Platform/Portal/PortalRemoteKeyboard.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <csignal>
#include <utility>

namespace {

const QString waylandSocket = QStringLiteral("quilvo-test-wayland");
constexpr int startTimeoutMs = 20000;

// The bus reads its service files again.
bool reloadBusConfiguration(const QDBusConnection &connection)
{
    const QDBusMessage reload =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ReloadConfig"));
    return connection.call(reload, QDBus::Block, startTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

} // namespace

KdeDesktopSession::KdeDesktopSession(const SessionBus &bus)
    : m_connectionName(QStringLiteral("kde-desktop-session-%1").arg(quintptr(this)))
{
    if (!bus.isRunning())
        m_failure = QStringLiteral("no session bus: ") + bus.error();
    else if (!start(bus.address(), bus.environment()))
        m_failure += QStringLiteral("\n") + log();
}

KdeDesktopSession::KdeDesktopSession(const QString &busAddress, const QProcessEnvironment &environment)
    : m_connectionName(QStringLiteral("kde-desktop-session-%1").arg(quintptr(this)))
{
    if (!start(busAddress, environment))
        m_failure += QStringLiteral("\n") + log();
}

KdeDesktopSession::~KdeDesktopSession()
{
    // The portal first: it holds sessions of the backend, which is a client
    // of the compositor.
    endPortalOnDemand();
    m_portal.stop();
    m_backend.stop();
    m_compositor.stop();
    QDBusConnection::disconnectFromBus(m_connectionName);
}

bool KdeDesktopSession::start(const QString &busAddress, QProcessEnvironment environment)
{
    const QString compositor = findProgram(QStringLiteral("kwin_wayland"), {QStringLiteral("/usr/bin/kwin_wayland")});
    const QString backend = findProgram(QStringLiteral("xdg-desktop-portal-kde"),
                                        {QStringLiteral("/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde"),
                                         QStringLiteral("/usr/lib/aarch64-linux-gnu/libexec/xdg-desktop-portal-kde"),
                                         QStringLiteral("/usr/libexec/xdg-desktop-portal-kde")});
    const QString portal =
        findProgram(QStringLiteral("xdg-desktop-portal"), {QStringLiteral("/usr/libexec/xdg-desktop-portal")});
    for (const QString &program : {compositor, backend, portal}) {
        if (!QFileInfo(program).isExecutable()) {
            m_failure = program + QStringLiteral(" is not installed (Scripts/install-deps installs it)");
            return false;
        }
    }
    // Run from a copy: the installed compositor carries a file capability,
    // and a container whose bounding set lacks it refuses to start it.
    const QString compositorCopy = m_programs.filePath(QStringLiteral("kwin_wayland"));
    if (!m_programs.isValid() || !QFile::copy(compositor, compositorCopy)) {
        m_failure = QStringLiteral("cannot copy ") + compositor;
        return false;
    }
    QFile::setPermissions(compositorCopy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    if (!QDBusConnection::connectToBus(busAddress, m_connectionName).isConnected()) {
        m_failure = QStringLiteral("cannot connect to the session bus");
        return false;
    }
    environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
    environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), waylandSocket);
    environment.remove(QStringLiteral("DISPLAY"));
    if (!m_compositor.start(compositorCopy,
                            {QStringLiteral("--virtual"), QStringLiteral("--no-lockscreen"), QStringLiteral("--socket"),
                             waylandSocket},
                            environment)) {
        m_failure = QStringLiteral("kwin_wayland did not start");
        return false;
    }
    if (!waitForName(QStringLiteral("org.kde.kglobalaccel"))) {
        m_failure = QStringLiteral("kwin_wayland did not offer its global shortcuts");
        return false;
    }
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    if (!m_backend.start(backend, {}, environment) || !waitForName(QStringLiteral("org.freedesktop.impl.portal.desktop.kde"))) {
        m_failure = QStringLiteral("the KDE portal backend did not start (is qtwayland5 installed?)");
        return false;
    }
    if (!m_portal.start(portal, {}, environment) || !waitForName(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        m_failure = QStringLiteral("xdg-desktop-portal did not start");
        return false;
    }
    if (!waitForRemoteDesktop()) {
        m_failure = QStringLiteral("the portal granted no remote keyboard");
        return false;
    }
    m_environment = environment;
    return true;
}

bool KdeDesktopSession::waitForRemoteDesktop()
{
    InMemoryPreferencesStore preferences;
    PortalRemoteKeyboard keyboard(QDBusConnection(m_connectionName), preferences);
    const QDeadlineTimer deadline(startTimeoutMs);
    while (!deadline.hasExpired()) {
        keyboard.request();
        serveEventsUntil([&] { return keyboard.state() != PortalRemoteKeyboard::State::asking; },
                         std::chrono::milliseconds(deadline.remainingTime()));
        if (keyboard.isGranted())
            return true;
        if (keyboard.state() != PortalRemoteKeyboard::State::failed)
            return false;
        QThread::msleep(20);
    }
    return false;
}

bool KdeDesktopSession::restartPortal()
{
    const QString portal =
        findProgram(QStringLiteral("xdg-desktop-portal"), {QStringLiteral("/usr/libexec/xdg-desktop-portal")});
    m_portal.stop();
    return m_portal.start(portal, {}, m_environment) && waitForName(QStringLiteral("org.freedesktop.portal.Desktop"));
}

bool KdeDesktopSession::restartPortalOnDemand()
{
    if (m_environment.isEmpty())
        return false;
    // The bus passes on its own environment, not the desktop's: the
    // launcher sets the desktop's, as a session's start does for the bus,
    // and keeps the portal's messages for log().
    const auto quoted = [](const QString &text) {
        return QLatin1Char('\'') + QString(text).replace(QLatin1String("'"), QLatin1String("'\\''")) + QLatin1Char('\'');
    };
    QString command = QStringLiteral("#!/bin/sh\nexec env -i");
    for (const QString &name : m_environment.keys())
        command += QLatin1Char(' ') + quoted(name + QLatin1Char('=') + m_environment.value(name));
    const QString portal =
        findProgram(QStringLiteral("xdg-desktop-portal"), {QStringLiteral("/usr/libexec/xdg-desktop-portal")});
    command += QLatin1Char(' ') + quoted(portal) + QStringLiteral(" 2>>")
        + quoted(m_programs.filePath(QStringLiteral("portal-on-demand.log"))) + QLatin1Char('\n');
    const QString launcher = m_programs.filePath(QStringLiteral("start-portal"));
    QFile script(launcher);
    if (!script.open(QIODevice::WriteOnly) || script.write(command.toUtf8()) < 0)
        return false;
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const QString folder = m_environment.value(QStringLiteral("XDG_DATA_HOME")) + QStringLiteral("/dbus-1/services");
    QFile service(folder + QStringLiteral("/org.freedesktop.portal.Desktop.service"));
    if (!service.open(QIODevice::WriteOnly)
        || service.write("[D-BUS Service]\nName=org.freedesktop.portal.Desktop\nExec=" + launcher.toUtf8() + '\n') < 0)
        return false;
    service.close();
    m_portalService = service.fileName();
    // Read now rather than whenever the bus notices the new file.
    if (!reloadBusConfiguration(QDBusConnection(m_connectionName)))
        return false;
    m_portal.stop();
    return true;
}

void KdeDesktopSession::endPortalOnDemand()
{
    if (m_portalService.isEmpty())
        return;
    const QDBusConnection connection(m_connectionName);
    QFile::remove(std::exchange(m_portalService, QString()));
    reloadBusConfiguration(connection);
    // The bus's child, not ours: ended by its process id, and waited for.
    const QDBusReply<uint> owner = connection.interface()->servicePid(QStringLiteral("org.freedesktop.portal.Desktop"));
    const pid_t pid = owner.isValid() ? pid_t(owner.value()) : 0;
    if (pid <= 0 || (m_portal.isRunning() && pid == pid_t(m_portal.process()->processId())))
        return;
    ::kill(pid, SIGTERM);
    QDeadlineTimer deadline(3000);
    while (::kill(pid, 0) == 0 && !deadline.hasExpired())
        QThread::msleep(20);
    if (::kill(pid, 0) == 0)
        ::kill(pid, SIGKILL);
}

bool KdeDesktopSession::restartBackend()
{
    const QString backend = findProgram(QStringLiteral("xdg-desktop-portal-kde"),
                                        {QStringLiteral("/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde"),
                                         QStringLiteral("/usr/lib/aarch64-linux-gnu/libexec/xdg-desktop-portal-kde"),
                                         QStringLiteral("/usr/libexec/xdg-desktop-portal-kde")});
    m_backend.stop();
    return m_backend.start(backend, {}, m_environment)
        && waitForName(QStringLiteral("org.freedesktop.impl.portal.desktop.kde")) && waitForRemoteDesktop();
}

bool KdeDesktopSession::portalHasSession(const QString &token)
{
    // The portal puts each session at session/<caller>/<token>.
    const QDBusConnection connection(m_connectionName);
    const QString root = QStringLiteral("/org/freedesktop/portal/desktop/session");
    const auto children = [&](const QString &path) {
        const QDBusMessage call =
            QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"), path,
                                           QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
        const QDBusMessage reply = connection.call(call, QDBus::Block, 1000);
        QStringList names;
        static const QRegularExpression node(QStringLiteral("<node name=\"([^\"]+)\""));
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            for (auto match = node.globalMatch(reply.arguments().constFirst().toString()); match.hasNext();)
                names << match.next().captured(1);
        }
        return names;
    };
    for (const QString &caller : children(root)) {
        if (children(root + QLatin1Char('/') + caller).contains(token))
            return true;
    }
    return false;
}

qint64 KdeDesktopSession::portalProcessId() const
{
    return m_portal.isRunning() ? m_portal.process()->processId() : 0;
}

qint64 KdeDesktopSession::backendProcessId() const
{
    return m_backend.isRunning() ? m_backend.process()->processId() : 0;
}

QProcessEnvironment KdeDesktopSession::clientEnvironment() const
{
    return m_environment;
}

bool KdeDesktopSession::waitForName(const QString &name)
{
    const QDBusConnection connection(m_connectionName);
    const QDeadlineTimer deadline(startTimeoutMs);
    while (!deadline.hasExpired()) {
        if (connection.interface() && connection.interface()->isServiceRegistered(name).value())
            return true;
        if (!m_compositor.isRunning())
            return false;
        QThread::msleep(20);
    }
    return false;
}

QString KdeDesktopSession::log()
{
    QFile onDemand(m_programs.filePath(QStringLiteral("portal-on-demand.log")));
    onDemand.open(QIODevice::ReadOnly);
    return QStringLiteral("--- kwin_wayland ---\n") + QString::fromUtf8(m_compositor.errors())
        + QStringLiteral("--- xdg-desktop-portal-kde ---\n") + QString::fromUtf8(m_backend.errors())
        + QStringLiteral("--- xdg-desktop-portal ---\n") + QString::fromUtf8(m_portal.errors())
        + QStringLiteral("--- xdg-desktop-portal started on demand ---\n") + QString::fromUtf8(onDemand.readAll());
}
