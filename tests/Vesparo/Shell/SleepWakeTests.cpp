#include "ShellRig.h"

#include "Shell/LogindSleepWatcher.h"

#include "SessionBus.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QUuid>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

const QString sessionPath = QStringLiteral("/org/freedesktop/login1/session/_31");

// logind's manager as far as sleep goes: it hands out delay locks as the
// write ends of pipes and can tell when a lock was let go.
class FakeLogindManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    ~FakeLogindManager() override
    {
        for (int fd : std::as_const(lockEnds))
            ::close(fd);
    }
    QStringList inhibitions;
    QList<int> lockEnds;

    // Whether the holder closed the lock handed out `index`-th.
    bool released(int index) const
    {
        if (index >= lockEnds.size())
            return false;
        pollfd poller{lockEnds.at(index), POLLIN, 0};
        if (::poll(&poller, 1, 0) <= 0)
            return false;
        char byte = 0;
        return ::read(lockEnds.at(index), &byte, 1) == 0;
    }
    int locksHeld() const
    {
        int held = 0;
        for (int i = 0; i < lockEnds.size(); ++i)
            held += released(i) ? 0 : 1;
        return held;
    }

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &who, const QString &, const QString &mode)
    {
        inhibitions << what + u'/' + who + u'/' + mode;
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return {};
        ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
        lockEnds << ends[0];
        QDBusUnixFileDescriptor lock(ends[1]);
        ::close(ends[1]);
        return lock;
    }
    QDBusObjectPath GetSessionByPID(uint) { return QDBusObjectPath(sessionPath); }

signals:
    void PrepareForSleep(bool start);
};

class FakeLogindSession : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Session")
    Q_PROPERTY(bool Active READ active)
public:
    bool isActive = true;
    bool active() const { return isActive; }
};

struct FakeLogind {
    explicit FakeLogind(const SessionBus &bus)
        : connection(QDBusConnection::connectToBus(bus.address(), QStringLiteral("fake-logind-")
                                                                      + QUuid::createUuid().toString(QUuid::WithoutBraces)))
    {
        registered = connection.isConnected()
            && connection.registerObject(QStringLiteral("/org/freedesktop/login1"), &manager,
                                         QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)
            && connection.registerObject(sessionPath, &session, QDBusConnection::ExportAllProperties)
            && connection.registerService(QStringLiteral("org.freedesktop.login1"));
    }
    ~FakeLogind() { QDBusConnection::disconnectFromBus(connection.name()); }

    void setActive(bool active)
    {
        session.isActive = active;
        QDBusMessage changed = QDBusMessage::createSignal(sessionPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("PropertiesChanged"));
        changed << QStringLiteral("org.freedesktop.login1.Session") << QVariantMap{{QStringLiteral("Active"), active}}
                << QStringList();
        connection.send(changed);
    }

    FakeLogindManager manager;
    FakeLogindSession session;
    QDBusConnection connection;
    bool registered = false;
};

class SleepWakeTest : public ::testing::Test, public ShellRig {
protected:
    void SetUp() override
    {
        if (!bus.isRunning())
            QUILVO_SKIP_OR_FAIL_WITHOUT(QStringLiteral("no private bus: ") + bus.error());
        logind = std::make_unique<FakeLogind>(bus);
        ASSERT_TRUE(logind->registered) << "the fake logind could not take its place on the bus";
        clientName = QStringLiteral("quilvo-system-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        systemBus = QDBusConnection::connectToBus(bus.address(), clientName);
        ASSERT_TRUE(systemBus.isConnected());
    }
    void TearDown() override
    {
        delegate.reset();
        QDBusConnection::disconnectFromBus(clientName);
        logind.reset();
    }

    SessionBus bus;
    std::unique_ptr<FakeLogind> logind;
    QString clientName;
};

} // namespace

TEST_F(SleepWakeTest, SleepCancelsTheTakeBeforeTheLockGoesAndWakeBringsEverythingBack)
{
    launch();
    ASSERT_TRUE(waitFor([&] { return d().sleepWatcher()->holdsSleepDelay(); }));
    EXPECT_EQ(logind->manager.inhibitions, QStringList{"sleep/Quilvo/delay"});
    EXPECT_EQ(logind->manager.locksHeld(), 1);
    ASSERT_TRUE(waitFor([&] { return !d().sleepWatcher()->sessionPath().isEmpty(); }));

    startRecording();
    emit logind->manager.PrepareForSleep(true);
    ASSERT_TRUE(waitFor([&] { return logind->manager.released(0); })) << "the delay lock is let go";
    EXPECT_EQ(status(), DictationStatus::ready()) << "the take was cancelled before the lock went";
    settle();
    EXPECT_EQ(sessionFoldersLeft(), 0) << "a take cut by sleep keeps no audio";
    EXPECT_FALSE(d().shortcutMonitor()->isRunning());
    EXPECT_FALSE(d().sleepWatcher()->holdsSleepDelay());
    const int startsBeforeWake = keys->starts;

    emit logind->manager.PrepareForSleep(false);
    ASSERT_TRUE(waitFor([&] { return hud->refreshedAtMs.size() == 2; }, 3000));
    EXPECT_GE(hud->refreshedAtMs.at(1) - hud->refreshedAtMs.at(0), 450) << "the HUD is refreshed twice, 0.5 s apart";
    EXPECT_TRUE(d().shortcutMonitor()->isRunning());
    EXPECT_EQ(keys->starts, startsBeforeWake + 1);
    ASSERT_TRUE(waitFor([&] { return d().sleepWatcher()->holdsSleepDelay(); }));
    EXPECT_EQ(logind->manager.inhibitions.size(), 2) << "a new lock after the wake";
    EXPECT_EQ(logind->manager.locksHeld(), 1);

    // The shortcut works again without a restart of the program.
    pressShortcut(true);
    EXPECT_EQ(status(), DictationStatus::recording());
    coordinator().cancelRecording();
    settle();
}

TEST_F(SleepWakeTest, TheSessionTurningActiveRecoversAsAWakeDoes)
{
    launch();
    ASSERT_TRUE(waitFor([&] { return !d().sleepWatcher()->sessionPath().isEmpty(); }));
    // Let the first reading of Active arrive.
    waitFor([] { return false; }, 200);
    const int startsBefore = keys->starts;

    logind->setActive(false);
    waitFor([] { return false; }, 200);
    EXPECT_TRUE(hud->refreshedAtMs.isEmpty()) << "going inactive is not a return";

    logind->setActive(true);
    ASSERT_TRUE(waitFor([&] { return hud->refreshedAtMs.size() == 2; }, 3000));
    EXPECT_EQ(keys->starts, startsBefore + 1);
    logind->setActive(true);
    waitFor([] { return false; }, 700);
    EXPECT_EQ(hud->refreshedAtMs.size(), 2) << "staying active is not a return";
}

TEST_F(SleepWakeTest, QuitLetsTheLockGo)
{
    launch();
    ASSERT_TRUE(waitFor([&] { return d().sleepWatcher()->holdsSleepDelay(); }));
    d().applicationWillTerminate();
    EXPECT_TRUE(waitFor([&] { return logind->manager.released(0); }));
    emit logind->manager.PrepareForSleep(false);
    waitFor([] { return false; }, 300);
    EXPECT_EQ(logind->manager.inhibitions.size(), 1) << "no new lock once quitting";
    EXPECT_TRUE(hud->refreshedAtMs.isEmpty());
}

TEST(LogindSleepWatcher, WithoutLogindNothingHappensAndNothingFails)
{
    LogindSleepWatcher unconnected(QDBusConnection(QStringLiteral("quilvo-test-nothing")));
    unconnected.start();
    EXPECT_FALSE(unconnected.isRunning());

    SessionBus bus;
    if (!bus.isRunning())
        QUILVO_SKIP_OR_FAIL_WITHOUT(QStringLiteral("no private bus: ") + bus.error());
    const QString name = QStringLiteral("quilvo-empty-system-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        LogindSleepWatcher watcher(QDBusConnection::connectToBus(bus.address(), name));
        watcher.start();
        waitFor([] { return false; }, 300);
        EXPECT_TRUE(watcher.isRunning());
        EXPECT_FALSE(watcher.holdsSleepDelay());
        EXPECT_TRUE(watcher.sessionPath().isEmpty());
    }
    QDBusConnection::disconnectFromBus(name);
}

#include "SleepWakeTests.moc"
