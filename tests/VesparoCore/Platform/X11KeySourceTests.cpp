
#include "Integration/PushToTalkMonitor.h"
#include "Platform/X11/X11KeySource.h"

#include "PlatformTestSupport.h"
#include "TestConfig.h"
#include "XvfbSession.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// X11 keycodes (Linux code + 8).
constexpr unsigned int rightAlt = 108;
constexpr unsigned int f5 = 71;
constexpr unsigned int escape = 9;
constexpr unsigned int letterA = 38;
constexpr unsigned int letterQ = 24;

void spinFor(int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The real monitor on the test display, logging "<callback> <ms since the
// monitor started>".
struct RealMonitor {
    RealMonitor(const XvfbSession &session, const ShortcutConfiguration &configuration)
        : monitor(
              configuration, [this] { note("press"); }, [this] { note("release"); }, [this] { note("escape"); },
              std::make_unique<X11KeySource>(session.displayName()), std::make_unique<SteadySchedulingClock>())
    {
        clock.start();
    }
    void note(const char *what) { log.emplace_back(what, clock.elapsed()); }
    std::vector<std::string> names() const
    {
        std::vector<std::string> result;
        for (const auto &entry : log)
            result.push_back(entry.first);
        return result;
    }

    QElapsedTimer clock;
    std::vector<std::pair<std::string, qint64>> log;
    PushToTalkMonitor monitor;
};

class X11KeySourceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { session = new XvfbSession(XvfbSession::Options{true}); }
    static void TearDownTestSuite()
    {
        delete session;
        session = nullptr;
    }
    void SetUp() override { QUILVO_REQUIRE_XVFB(*session); }

    static XvfbSession *session;
};

XvfbSession *X11KeySourceTest::session = nullptr;

// A window of another process that has the focus and reports the keys it gets.
class KeyWindow {
public:
    explicit KeyWindow(const XvfbSession &session)
    {
        m_process.setProcessEnvironment(session.environment());
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(QStringLiteral(QUILVO_TEST_BUILD_DIR "/test-bin/quilvo-test-key-window"), {});
    }
    ~KeyWindow()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    bool waitForLine(const QByteArray &line, int ms = 5000)
    {
        return spinUntil(
            [&] {
                m_output += m_process.readAllStandardOutput();
                return m_output.split('\n').contains(line);
            },
            ms);
    }
    QList<QByteArray> lines()
    {
        m_output += m_process.readAllStandardOutput();
        return m_output.split('\n');
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

} // namespace

TEST_F(X11KeySourceTest, HoldingRightAltGivesPressThenRelease)
{
    RealMonitor m(*session, ShortcutConfiguration::rightOption());
    ASSERT_TRUE(m.monitor.start());
    ASSERT_TRUE(m.monitor.listensGlobally());

    ASSERT_TRUE(session->sendKey(rightAlt, true));
    const qint64 pressedAt = m.clock.elapsed();
    // Held until the press came, however slow this machine is right now.
    ASSERT_TRUE(spinUntil([&] { return !m.log.empty(); }));
    spinFor(250);
    session->sendKey(rightAlt, false);
    ASSERT_TRUE(spinUntil([&] { return m.log.size() == 2; }));
    spinFor(100);
    EXPECT_EQ(m.names(), (std::vector<std::string>{"press", "release"}));
    EXPECT_GE(m.log.front().second - pressedAt, 50) << "the solo-Alt press waits for a chord";
}

TEST_F(X11KeySourceTest, ATapGivesOnePress)
{
    RealMonitor m(*session, ShortcutConfiguration::rightOption());
    ASSERT_TRUE(m.monitor.start());
    // Both reach the monitor in one read, so the tap is shorter than the
    // deferral whatever the load.
    session->sendKey(rightAlt, true);
    session->sendKey(rightAlt, false);
    spinFor(300);
    EXPECT_EQ(m.names(), std::vector<std::string>{"press"});

    // Alt+A within the deferral is a chord: nothing.
    m.log.clear();
    spinFor(200);
    session->sendKey(rightAlt, true);
    session->sendKey(letterA, true);
    session->sendKey(letterA, false);
    spinFor(100);
    session->sendKey(rightAlt, false);
    spinFor(200);
    EXPECT_TRUE(m.log.empty());
}

// The layout is read when the source starts and followed afterwards.
TEST_F(X11KeySourceTest, RightAltFollowsTheLayoutInAndOutOfAltGr)
{
    const auto setLayout = [](const char *layout) {
        QProcess program;
        program.setProcessEnvironment(session->environment());
        program.start(QStringLiteral("setxkbmap"), {QString::fromLatin1(layout)});
        return program.waitForFinished(10000) && program.exitCode() == 0;
    };
    // The display is shared with the suite's other tests.
    struct Restore {
        std::function<bool(const char *)> set;
        ~Restore() { set("us"); }
    } restore{setLayout};
    ASSERT_TRUE(setLayout("de"));
    RealMonitor m(*session, ShortcutConfiguration::rightOption());
    ASSERT_TRUE(m.monitor.start());
    // "@": AltGr held well past the solo-Alt deferral, then Q.
    session->sendKey(rightAlt, true);
    spinFor(300);
    session->sendKey(letterQ, true);
    session->sendKey(letterQ, false);
    session->sendKey(rightAlt, false);
    spinFor(200);
    EXPECT_TRUE(m.log.empty()) << "typing with AltGr gave " << m.names().size() << " callbacks";
    session->sendKey(rightAlt, true);
    spinFor(300);
    session->sendKey(rightAlt, false);
    ASSERT_TRUE(spinUntil([&] { return !m.log.empty(); }));
    EXPECT_EQ(m.names(), std::vector<std::string>{"press"}) << "a lone AltGr is a tap, decided at its release";

    // Back to a layout whose right Alt is Alt: the hold works as before.
    ASSERT_TRUE(setLayout("us"));
    m.log.clear();
    spinFor(300); // the layout change reaches the source first
    session->sendKey(rightAlt, true);
    ASSERT_TRUE(spinUntil([&] { return !m.log.empty(); }));
    EXPECT_EQ(m.names(), std::vector<std::string>{"press"}) << "the hold's press comes before its release";
    session->sendKey(rightAlt, false);
    ASSERT_TRUE(spinUntil([&] { return m.log.size() == 2; }));
    spinFor(100);
    EXPECT_EQ(m.names(), (std::vector<std::string>{"press", "release"}));
}

TEST_F(X11KeySourceTest, F5WorksAsAKeyPressShortcut)
{
    RealMonitor m(*session, ShortcutConfiguration::f5Key());
    ASSERT_TRUE(m.monitor.start());
    session->sendKey(f5, true);
    ASSERT_TRUE(spinUntil([&] { return m.log.size() == 1; }));
    session->sendKey(f5, true); // a second key-down without a release counts as a repeat
    session->sendKey(f5, false);
    ASSERT_TRUE(spinUntil([&] { return m.log.size() == 2; }));
    spinFor(100);
    EXPECT_EQ(m.names(), (std::vector<std::string>{"press", "release"}));
}

TEST_F(X11KeySourceTest, ArmedEscapeCancelsAndNeverReachesTheFocusedWindow)
{
    KeyWindow window(*session);
    ASSERT_TRUE(window.waitForLine("focus")) << "the test window did not get the focus";
    // Make sure keys reach it before relying on one not arriving. Qt may
    // report the focus before the server moves it there, so the marker is
    // sent again until one arrives.
    ASSERT_TRUE(spinUntil(
        [&] {
            session->sendKey(letterA, true);
            session->sendKey(letterA, false);
            return window.waitForLine("press 38", 250);
        },
        5000));
    spinFor(100);
    const qsizetype markers = window.lines().count("press 38");

    RealMonitor m(*session, ShortcutConfiguration::rightOption());
    ASSERT_TRUE(m.monitor.start());

    session->sendKey(escape, true);
    session->sendKey(escape, false);
    ASSERT_TRUE(window.waitForLine("press 9")) << "not armed: Escape reaches the window";
    spinFor(50);
    EXPECT_TRUE(m.log.empty());

    m.monitor.setEscapeCancelArmed(true);
    EXPECT_TRUE(m.monitor.canSwallowEscape());
    session->sendKey(escape, true);
    session->sendKey(escape, false);
    ASSERT_TRUE(spinUntil([&] { return !m.log.empty(); }));
    EXPECT_EQ(m.names(), std::vector<std::string>{"escape"});
    // A marker key after Escape: once it arrived, Escape would have too.
    session->sendKey(letterA, true);
    session->sendKey(letterA, false);
    ASSERT_TRUE(spinUntil([&] { return window.lines().count("press 38") == markers + 1; }));
    EXPECT_EQ(window.lines().count("press 9"), 1) << "armed: the window never got Escape";

    m.monitor.setEscapeCancelArmed(false);
    EXPECT_FALSE(m.monitor.canSwallowEscape());
    session->sendKey(escape, true);
    session->sendKey(escape, false);
    ASSERT_TRUE(spinUntil([&] { return window.lines().count("press 9") == 2; })) << "disarmed: it reaches it again";
    EXPECT_EQ(m.log.size(), 1u);
}

TEST_F(X11KeySourceTest, AGrabHeldByAnotherClientCannotSwallow)
{
    X11KeySource first(session->displayName());
    X11KeySource second(session->displayName());
    ASSERT_TRUE(first.start([](const ShortcutKeyEvent &) {}));
    ASSERT_TRUE(second.start([](const ShortcutKeyEvent &) {}));
    ASSERT_TRUE(first.grabEscape());
    EXPECT_FALSE(second.grabEscape());
    first.releaseEscape();
    EXPECT_TRUE(second.grabEscape());
    second.stop();
    EXPECT_TRUE(first.grabEscape()) << "stop released it";
}

TEST(X11KeySource, NoDisplayMeansNoSource)
{
    EXPECT_FALSE(X11KeySource::isUsable(":65000"));
    X11KeySource source(":65000");
    EXPECT_FALSE(source.start([](const ShortcutKeyEvent &) {}));
    EXPECT_FALSE(source.grabEscape());
}

