#include "ShellRig.h"

#include "Shell/MainWindow.h"
#include "Shell/NavigationBus.h"
#include "Shell/SingleInstance.h"

#include "ProgramRunner.h"
#include "SessionBus.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QProcess>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

QString uniqueName(const char *prefix)
{
    return QLatin1String(prefix) + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Runs the built program while this process keeps serving its event loop
// (the first copy lives here and must answer the second).
struct SecondStart {
    bool finished = false;
    int exitCode = -1;
    qint64 elapsedMs = 0;
    QByteArray errors;
};

SecondStart startSecondCopy(const SessionBus &bus, const QStringList &arguments)
{
    QProcess program;
    QProcessEnvironment environment = bus.environment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    QElapsedTimer clock;
    clock.start();
    program.start(builtProgram(QStringLiteral("Quilvo")), arguments);
    SecondStart result;
    while (program.state() != QProcess::NotRunning && clock.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        program.waitForFinished(10);
    }
    result.elapsedMs = clock.elapsed();
    if (program.state() != QProcess::NotRunning) {
        program.kill();
        program.waitForFinished();
        return result;
    }
    result.finished = program.exitStatus() == QProcess::NormalExit;
    result.exitCode = program.exitCode();
    result.errors = program.readAllStandardError();
    return result;
}

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!bus.isRunning())
            QUILVO_SKIP_OR_FAIL_WITHOUT(QStringLiteral("no private bus: ") + bus.error());
    }
    void TearDown() override
    {
        for (const QString &name : std::as_const(connections))
            QDBusConnection::disconnectFromBus(name);
    }
    QDBusConnection connect()
    {
        connections << uniqueName("quilvo-test-");
        return QDBusConnection::connectToBus(bus.address(), connections.last());
    }

    SessionBus bus;
    QStringList connections;
};

} // namespace

TEST_F(SingleInstanceTest, ASecondCopyHandsItsCallbackUrlToTheFirstAndEndsAtOnce)
{
    SingleInstance first(connect());
    ASSERT_EQ(first.claim({}), SingleInstance::Outcome::primary);
    SignalCount activations(&first, &SingleInstance::activationRequested);
    QList<QStringList> urls;
    QObject::connect(&first, &SingleInstance::urlsReceived, &first, [&](const QStringList &received) { urls.append(received); });

    const QString callback = QStringLiteral("quilvo://auth/callback?code=abc&state=s1");
    const SecondStart second = startSecondCopy(bus, {callback, QStringLiteral("https://example.org/")});
    ASSERT_TRUE(second.finished) << "the second copy did not end";
    EXPECT_EQ(second.exitCode, 0) << second.errors.toStdString();
    EXPECT_LT(second.elapsedMs, 10000);
    EXPECT_EQ(activations.count(), 1);
    ASSERT_EQ(urls.size(), 1);
    EXPECT_EQ(urls.first(), QStringList{callback});

    const SecondStart plain = startSecondCopy(bus, {});
    EXPECT_EQ(plain.exitCode, 0) << plain.errors.toStdString();
    EXPECT_EQ(activations.count(), 2);
    EXPECT_EQ(urls.size(), 1) << "a start without a URL only brings the first copy forward";
}

TEST_F(SingleInstanceTest, ANameWhoseOwnerDoesNotAnswerIsAFailureNotASecondCopy)
{
    QDBusConnection squatter = connect();
    ASSERT_TRUE(squatter.registerService(SingleInstance::serviceName));
    SingleInstance late(connect());
    EXPECT_EQ(late.claim({QStringLiteral("quilvo://auth/callback")}), SingleInstance::Outcome::failed);
}

TEST_F(SingleInstanceTest, UrlsFromTheBusGoThroughTheAccountsChecksOnly)
{
    ShellRig rig;
    rig.launch();
    rig.d().mainWindow()->hide();
    rig.account->accepts = [](const QString &address) { return address.endsWith(QLatin1String("?state=ok")); };
    SignalCount accountShown(&NavigationBus::shared(), &NavigationBus::showAccount);

    SingleInstance first(connect());
    ASSERT_EQ(first.claim({}), SingleInstance::Outcome::primary);
    rig.d().attachSingleInstance(first);

    // Any process of the session can call the name.
    QDBusMessage open = QDBusMessage::createMethodCall(SingleInstance::serviceName, SingleInstance::objectPath,
                                                       QStringLiteral("org.freedesktop.Application"),
                                                       QStringLiteral("Open"));
    open << QStringList{QStringLiteral("file:///etc/passwd"), QStringLiteral("quilvo://auth/callback?state=forged"),
                        QStringLiteral("quilvo://auth/callback?state=ok")}
         << QVariantMap();
    QDBusPendingCall call = connect().asyncCall(open);
    QElapsedTimer waited;
    waited.start();
    while (!call.isFinished() && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    settle();

    EXPECT_EQ(rig.account->offered, (QStringList{QStringLiteral("quilvo://auth/callback?state=forged"),
                                                 QStringLiteral("quilvo://auth/callback?state=ok")}));
    EXPECT_EQ(accountShown.count(), 1);
    EXPECT_TRUE(rig.d().mainWindow()->isVisible());
}

TEST(SingleInstance, WithoutASessionBusTheCheckIsSkipped)
{
    SingleInstance alone(QDBusConnection(QStringLiteral("quilvo-test-no-session-bus")));
    EXPECT_EQ(alone.claim({}), SingleInstance::Outcome::noBus);
}

TEST(SingleInstance, OnlyQuilvoUrlsAreTakenFromTheCommandLine)
{
    const QStringList arguments{QStringLiteral("quilvo://auth/callback?x=1"), QStringLiteral("QUILVO://auth/callback"),
                                QStringLiteral("https://example.org/"), QStringLiteral("--verbose"),
                                QStringLiteral("quilvo:"), QStringLiteral("not a url")};
    EXPECT_EQ(SingleInstance::callbackUrls(QStringList{QStringLiteral("Quilvo")} + arguments),
              (QStringList{QStringLiteral("quilvo://auth/callback?x=1"), QStringLiteral("QUILVO://auth/callback"),
                           QStringLiteral("quilvo:")}));
    EXPECT_TRUE(SingleInstance::callbackUrls({QStringLiteral("quilvo://program-name-is-skipped")}).isEmpty());
}
