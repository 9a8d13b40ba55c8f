#include "FakeDesktopPortal.h"

#include "TestConfig.h"

#include "Platform/Portal/DesktopPortals.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sys/prctl.h>

qint64 monotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool serveEventsUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout)
{
    const QDeadlineTimer deadline(timeout);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

FakeDesktopPortal::FakeDesktopPortal(const QString &busAddress, const QStringList &options,
                                     const QProcessEnvironment &environment)
    : m_process(std::make_unique<QProcess>())
{
    m_process->setProcessEnvironment(environment);
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    QObject::connect(m_process.get(), &QProcess::readyReadStandardOutput, m_process.get(), [this] { readLines(); });
    m_process->start(QStringLiteral(QUILVO_TEST_BUILD_DIR "/test-bin/quilvo-fake-desktop-portal"),
                     QStringList{QStringLiteral("--address"), busAddress} + options);
    if (m_process->waitForStarted(5000))
        serveEventsUntil([this] { return m_ready || m_process->state() == QProcess::NotRunning; });
}

FakeDesktopPortal::~FakeDesktopPortal()
{
    if (m_process->state() == QProcess::NotRunning)
        return;
    m_process->closeWriteChannel();
    if (!m_process->waitForFinished(3000)) {
        m_process->kill();
        m_process->waitForFinished(3000);
    }
}

QString FakeDesktopPortal::error() const
{
    return QStringLiteral("the fake portal did not start: ") + QString::fromUtf8(m_process->readAllStandardError());
}

void FakeDesktopPortal::readLines()
{
    m_pending += m_process->readAllStandardOutput();
    for (qsizetype end = m_pending.indexOf('\n'); end >= 0; end = m_pending.indexOf('\n')) {
        const QString line = QString::fromUtf8(m_pending.left(end));
        m_pending.remove(0, end + 1);
        if (line == QLatin1String("ready"))
            m_ready = true;
        else if (line == QLatin1String("ok"))
            ++m_oks;
        else {
            m_lines.append(line);
            m_returned.append(false);
        }
    }
}

bool FakeDesktopPortal::command(const QByteArray &line)
{
    const int expected = m_oks + 1;
    m_process->write(line + '\n');
    return serveEventsUntil([&] { return m_oks >= expected; });
}

std::optional<QString> FakeDesktopPortal::waitForLine(const QString &prefix, std::chrono::milliseconds timeout)
{
    std::optional<QString> found;
    serveEventsUntil(
        [&] {
            for (qsizetype i = 0; i < m_lines.size(); ++i) {
                if (!m_returned.at(i) && m_lines.at(i).startsWith(prefix)) {
                    m_returned[i] = true;
                    found = m_lines.at(i);
                    return true;
                }
            }
            return false;
        },
        timeout);
    return found;
}

void FakeDesktopPortal::takeInPrintedLines()
{
    // Emits readyRead (connected directly) for what the pipe holds.
    while (m_process->waitForReadyRead(0)) {
    }
    readLines();
}

QStringList FakeDesktopPortal::linesStartingWith(const QString &prefix) const
{
    QStringList found;
    for (const QString &line : m_lines) {
        if (line.startsWith(prefix))
            found.append(line);
    }
    return found;
}

namespace {

QString nextConnectionName()
{
    static int connections = 0;
    return QStringLiteral("portal-test-client-%1").arg(++connections);
}

} // namespace

PortalTestBus::PortalTestBus(const QStringList &portalOptions, bool withPortal, bool registerApplication)
    : client(QStringLiteral("unconnected")), m_connectionName(nextConnectionName())
{
    if (!bus.isRunning())
        return;
    if (withPortal)
        portal = std::make_unique<FakeDesktopPortal>(bus.address(), portalOptions, bus.environment());
    client = QDBusConnection::connectToBus(bus.address(), m_connectionName);
    if (registerApplication && client.isConnected()) {
        registry = std::make_unique<PortalRegistry>(client, DesktopPortals::applicationId);
        registry->waitForAnswer();
    }
}

PortalTestBus::~PortalTestBus()
{
    if (portal && !rejectionsExpected) {
        const QStringList rejected = portal->linesStartingWith(QStringLiteral("rejected "))
            + portal->linesStartingWith(QStringLiteral("register-refused "));
        EXPECT_TRUE(rejected.isEmpty()) << "the portal rejected: " << rejected.join(QStringLiteral("; ")).toStdString();
    }
    registry.reset();
    portal.reset();
    client = QDBusConnection(QStringLiteral("unconnected"));
    QDBusConnection::disconnectFromBus(m_connectionName);
    for (const QString &name : std::as_const(m_connected))
        QDBusConnection::disconnectFromBus(name);
}

std::function<QDBusConnection()> PortalTestBus::connector()
{
    return [this] {
        const QString name = nextConnectionName();
        m_connected.append(name);
        return QDBusConnection::connectToBus(bus.address(), name);
    };
}

QString PortalTestBus::failure() const
{
    if (!bus.isRunning())
        return QStringLiteral("no private session bus: ") + bus.error();
    if (portal && !portal->isRunning())
        return portal->error();
    if (!client.isConnected())
        return QStringLiteral("cannot connect to the private bus");
    return {};
}
