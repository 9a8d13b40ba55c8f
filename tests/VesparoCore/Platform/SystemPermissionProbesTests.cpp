#include "Platform/SystemPermissionProbes.h"

#include "XvfbSession.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <unistd.h>

namespace {

constexpr int startTimeoutMs = 10000;

// A private session bus with the AT-SPI bus launcher on it, in a temporary
// HOME; desktop settings live in memory only. Both daemons run in their own
// process groups, which the destructor ends (the launcher starts the
// accessibility bus as its child).
class PrivateAccessibilityBus {
public:
    PrivateAccessibilityBus()
    {
        if (!m_dir.isValid()) {
            m_failure = "no temporary folder";
            return;
        }
        m_address = QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("bus"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), m_dir.path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));

        if (!startGroup(m_bus, environment, QStringLiteral("dbus-daemon"),
                        {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                         QStringLiteral("--address=") + m_address})) {
            m_failure = "dbus-daemon did not start";
            return;
        }
        const QDeadlineTimer deadline(startTimeoutMs);
        while (!QFileInfo::exists(m_dir.filePath(QStringLiteral("bus"))) && !deadline.hasExpired())
            QThread::msleep(10);
        m_connection = QDBusConnection::connectToBus(m_address, m_dir.path());
        if (!m_connection.isConnected()) {
            m_failure = "cannot connect to the private bus";
            return;
        }
        if (!startLauncher(environment)) {
            m_failure = "at-spi-bus-launcher did not register org.a11y.Bus";
            return;
        }
        m_running = true;
    }

    ~PrivateAccessibilityBus()
    {
        QDBusConnection::disconnectFromBus(m_dir.path());
        stopLauncher();
        stopGroup(m_bus);
    }

    bool isRunning() const { return m_running; }
    std::string failure() const { return m_failure; }
    QDBusConnection connection() const { return m_connection; }

    bool startLauncher(const QProcessEnvironment &environment)
    {
        if (!startGroup(m_launcher, environment, QStringLiteral("/usr/libexec/at-spi-bus-launcher"),
                        {QStringLiteral("--launch-immediately")}))
            return false;
        const QDeadlineTimer deadline(startTimeoutMs);
        while (!deadline.hasExpired()) {
            if (m_connection.interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus")))
                return true;
            QThread::msleep(20);
        }
        return false;
    }
    void stopLauncher() { stopGroup(m_launcher); }
    // Stops (or continues) the launcher alone, so it answers nothing meanwhile.
    void pauseLauncher(bool paused)
    {
        if (m_launcher && m_launcher->processId() > 0)
            ::kill(pid_t(m_launcher->processId()), paused ? SIGSTOP : SIGCONT);
    }

    void setEnabled(bool enabled)
    {
        QDBusMessage set = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Set"));
        set << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled")
            << QVariant::fromValue(QDBusVariant(enabled));
        m_connection.call(set, QDBus::Block, 3000);
    }

private:
    static bool startGroup(std::unique_ptr<QProcess> &process, const QProcessEnvironment &environment,
                           const QString &program, const QStringList &arguments)
    {
        process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment);
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        process->setChildProcessModifier([] { setpgid(0, 0); });
        process->start(program, arguments);
        if (!process->waitForStarted(startTimeoutMs)) {
            process.reset();
            return false;
        }
        return true;
    }
    static void stopGroup(std::unique_ptr<QProcess> &process)
    {
        if (!process)
            return;
        const pid_t group = pid_t(process->processId());
        if (group > 0 && process->state() != QProcess::NotRunning)
            ::kill(-group, SIGTERM);
        if (!process->waitForFinished(3000)) {
            ::kill(-group, SIGKILL);
            process->waitForFinished(3000);
        }
        // Children of the group that outlived their parent.
        if (group > 0)
            ::kill(-group, SIGKILL);
        process.reset();
    }

    QTemporaryDir m_dir;
    QString m_address;
    std::unique_ptr<QProcess> m_bus;
    std::unique_ptr<QProcess> m_launcher;
    QDBusConnection m_connection{QString()};
    std::string m_failure;
    bool m_running = false;
};

} // namespace

TEST(SystemPermissionProbes, AccessibilityFollowsTheAtSpiEnabledFlagWithoutEverWaiting)
{
    PrivateAccessibilityBus bus;
    if (!bus.isRunning()) {
        if (XvfbSession::mustRun())
            FAIL() << "AT-SPI bus could not start: " << bus.failure();
        GTEST_SKIP() << "AT-SPI bus could not start: " << bus.failure();
    }
    SystemPermissionProbes::Environment environment;
    environment.sessionBus = bus.connection();
    environment.session = DesktopSessionKind::none;
    SystemPermissionProbes probes(environment);
    int changes = 0;
    probes.setChangeHandler([&] { ++changes; });
    // Each read answers what is known and asks again in the background.
    const auto becomes = [&](bool expected) {
        const QDeadlineTimer deadline(5000);
        while (probes.accessibilityEnabled() != expected && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return probes.accessibilityEnabled() == expected;
    };

    bus.setEnabled(false);
    EXPECT_TRUE(becomes(false));
    std::optional<bool> enabled;
    probes.turnOnAccessibility([&](bool on) { enabled = on; });
    const QDeadlineTimer answered(5000);
    while (!enabled && !answered.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(enabled, std::optional(true));
    EXPECT_TRUE(probes.accessibilityEnabled()) << "known as soon as enabling answered";
    EXPECT_EQ(changes, 1);
    bus.setEnabled(false);
    EXPECT_TRUE(becomes(false));
    EXPECT_EQ(changes, 2);

    // A launcher that does not answer holds up no read: the last answer stands.
    bus.setEnabled(true);
    EXPECT_TRUE(becomes(true));
    bus.pauseLauncher(true);
    QElapsedTimer read;
    read.start();
    EXPECT_TRUE(probes.accessibilityEnabled());
    EXPECT_TRUE(probes.accessibilityEnabled());
    EXPECT_LT(read.elapsed(), 50);
    bus.pauseLauncher(false);

    // Reading never starts the launcher: with it gone the answer is no.
    bus.stopLauncher();
    EXPECT_TRUE(becomes(false));
    EXPECT_FALSE(bus.connection().interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus")));
}

TEST(SystemPermissionProbes, NoBusOrKeyboardMeansNotGranted)
{
    QTemporaryDir noDevices;
    SystemPermissionProbes::Environment environment;
    environment.sessionBus = QDBusConnection(QStringLiteral("never-connected"));
    environment.session = DesktopSessionKind::wayland;
    environment.inputFolder = noDevices.path();
    SystemPermissionProbes probes(environment);
    EXPECT_FALSE(probes.accessibilityEnabled());
    std::optional<bool> enabled;
    probes.turnOnAccessibility([&](bool on) { enabled = on; });
    EXPECT_EQ(enabled, std::optional(false)) << "answered at once without a bus";
    EXPECT_FALSE(probes.inputMonitoringAvailable());

    environment.session = DesktopSessionKind::none;
    EXPECT_FALSE(SystemPermissionProbes(environment).inputMonitoringAvailable());
}

TEST(SystemPermissionProbes, InputMonitoringOnX11IsXInput2)
{
    XvfbSession session;
    QUILVO_REQUIRE_XVFB(session);
    SystemPermissionProbes::Environment environment;
    environment.sessionBus = QDBusConnection(QStringLiteral("never-connected"));
    environment.session = DesktopSessionKind::x11;
    environment.displayName = session.displayName();
    EXPECT_TRUE(SystemPermissionProbes(environment).inputMonitoringAvailable());
    environment.displayName = ":65000";
    EXPECT_FALSE(SystemPermissionProbes(environment).inputMonitoringAvailable());
}
