// The real inserter on a desktop of its own: Xvfb with openbox, a private
// session bus with the accessibility bus on, a Qt or GTK test window in its
// own process, and the inserter in a driver process on the same display.
#include "InsertionMessages.h"
#include "QtPrinters.h"
#include "SessionBus.h"
#include "TestConfig.h"
#include "TestDisplay.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>

namespace {

QString testProgram(const char *name)
{
    return QStringLiteral(QUILVO_TEST_BUILD_DIR "/test-bin/") + QLatin1String(name);
}

// The two toolkits answer accessibility differently (GTK through direct
// connections and its own event flow).
enum class Toolkit { qt, gtk };

QJsonObject command(const char *op, const QJsonObject &arguments = {})
{
    QJsonObject object = arguments;
    object.insert(QStringLiteral("op"), QLatin1String(op));
    return object;
}

QJsonObject withText(const QString &text)
{
    return {{QStringLiteral("text"), text}};
}

class DesktopInsertionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        bus = std::make_unique<SessionBus>(true);
        if (!bus->isRunning())
            QUILVO_SKIP_OR_FAIL_WITHOUT(QStringLiteral("no session with accessibility: ") + bus->error());
        display = std::make_unique<TestDisplay>(bus->environment());
        if (!display->isRunning())
            QUILVO_SKIP_OR_FAIL_WITHOUT(QStringLiteral("no test display: ") + display->error());
        environment = display->environment(bus->environment());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    }

    // A test window that has the focus, its text field focused. `options`
    // go to the GTK window.
    std::unique_ptr<JsonProcess> openWindow(const QString &windowClass, qint64 *pid = nullptr,
                                            Toolkit toolkit = Toolkit::qt, const QStringList &options = {})
    {
        auto window = std::make_unique<JsonProcess>();
        QProcessEnvironment windowEnvironment = environment;
        windowEnvironment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        if (toolkit == Toolkit::gtk)
            // Debian's interpreter, which has python3-gi.
            EXPECT_TRUE(window->start(findProgram(QStringLiteral("python3"), {QStringLiteral("/usr/bin/python3")}),
                                      QStringList{QStringLiteral(QUILVO_TEST_SOURCE_DIR
                                                                 "/tests/tools/gtk_text_window.py"),
                                                  QStringLiteral("--class"), windowClass}
                                          + options,
                                      windowEnvironment));
        else
            EXPECT_TRUE(window->start(testProgram("quilvo-test-text-window"),
                                      {QStringLiteral("--class"), windowClass}, windowEnvironment));
        const QJsonObject ready = window->waitForReady(15000);
        EXPECT_TRUE(ready.value(QStringLiteral("ready")).toBool()) << window->errors().toStdString();
        if (pid)
            *pid = ready.value(QStringLiteral("pid")).toInteger();
        return window;
    }

    std::unique_ptr<JsonProcess> startDriver()
    {
        auto driver = std::make_unique<JsonProcess>();
        // No installed application's desktop entry renames the test windows.
        QProcessEnvironment driverEnvironment = environment;
        driverEnvironment.insert(QStringLiteral("XDG_DATA_DIRS"), applications.path());
        driverEnvironment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        EXPECT_TRUE(driver->start(testProgram("quilvo-test-insertion-driver"), {}, driverEnvironment));
        EXPECT_TRUE(driver->waitForReady(15000).value(QStringLiteral("ready")).toBool())
            << driver->errors().toStdString();
        return driver;
    }

    static QJsonObject state(JsonProcess &window) { return window.send(command("state")); }

    // Waits for the window's state to satisfy the check; the last state seen.
    static QJsonObject waitForState(JsonProcess &window, const std::function<bool(const QJsonObject &)> &check,
                                    int timeoutMs = 5000)
    {
        QElapsedTimer waited;
        waited.start();
        QJsonObject current = state(window);
        while (!check(current) && waited.elapsed() < timeoutMs) {
            QThread::msleep(50);
            current = state(window);
        }
        return current;
    }

    // Waits until the window manager names this process's window as active.
    static bool waitForFront(JsonProcess &driver, qint64 pid, int timeoutMs = 5000)
    {
        QElapsedTimer waited;
        waited.start();
        while (driver.send(command("front")).value(QStringLiteral("pid")).toInteger() != pid) {
            if (waited.elapsed() > timeoutMs)
                return false;
            QThread::msleep(50);
        }
        return true;
    }

    static QString field(const QJsonObject &object, const char *name)
    {
        return object.value(QLatin1String(name)).toString();
    }

    QTemporaryDir applications;
    std::unique_ptr<SessionBus> bus;
    std::unique_ptr<TestDisplay> display;
    QProcessEnvironment environment;
};

class DesktopInsertionToolkitTest : public DesktopInsertionTest, public ::testing::WithParamInterface<Toolkit> {};

TEST_P(DesktopInsertionToolkitTest, DirectWriteLandsInTheCapturedFieldAndLeavesTheClipboard)
{
    qint64 windowPid = 0;
    auto window = openWindow(QStringLiteral("QuilvoTestWindow"), &windowPid, GetParam());
    window->send(command("set", withText(QStringLiteral("Dear team"))));
    window->send(command("copy", withText(QStringLiteral("old clipboard"))));
    auto driver = startDriver();
    ASSERT_TRUE(waitForFront(*driver, windowPid));

    EXPECT_TRUE(driver->send(command("trusted")).value(QStringLiteral("trusted")).toBool());
    const QJsonObject captured = driver->send(command("capture"));
    EXPECT_TRUE(captured.value(QStringLiteral("element")).toBool());
    EXPECT_EQ(captured.value(QStringLiteral("pid")).toInteger(), windowPid);
    EXPECT_EQ(field(captured, "detectedId"), "quilvotestwindow");

    const QJsonObject result = driver->send(command("insert", withText(QStringLiteral("hello there"))));
    EXPECT_EQ(field(result, "kind"), "inserted") << field(result, "message").toStdString();
    const QJsonObject after = state(*window);
    EXPECT_EQ(field(after, "text"), "Dear team hello there");
    EXPECT_EQ(field(after, "clipboard"), "old clipboard");
}

TEST_F(DesktopInsertionTest, PasteEventsApplicationIsPastedIntoAndGetsItsClipboardBack)
{
    qint64 windowPid = 0;
    auto window = openWindow(QStringLiteral("firefox"), &windowPid);
    window->send(command("copy", withText(QStringLiteral("old clipboard"))));
    auto driver = startDriver();
    ASSERT_TRUE(waitForFront(*driver, windowPid));
    ASSERT_TRUE(driver->send(command("capture")).value(QStringLiteral("target")).toBool());

    const QJsonObject result = driver->send(command("insert", withText(QStringLiteral("pasted words"))));
    QElapsedTimer sinceInsert;
    sinceInsert.start();
    EXPECT_EQ(field(result, "kind"), "inserted") << field(result, "message").toStdString();
    const QJsonObject pasted = state(*window);
    EXPECT_EQ(field(pasted, "text"), "pasted words");
    EXPECT_EQ(field(pasted, "clipboard"), "pasted words");

    const QJsonObject restored = waitForState(
        *window, [](const QJsonObject &s) { return field(s, "clipboard") == "old clipboard"; }, 4000);
    EXPECT_EQ(field(restored, "clipboard"), "old clipboard");
    EXPECT_GE(sinceInsert.elapsed(), 1300);
    EXPECT_EQ(field(restored, "text"), "pasted words");
}

TEST_P(DesktopInsertionToolkitTest, PasswordFieldIsNeverWritten)
{
    qint64 windowPid = 0;
    auto window = openWindow(QStringLiteral("QuilvoTestWindow"), &windowPid, GetParam());
    auto driver = startDriver();
    ASSERT_TRUE(waitForFront(*driver, windowPid));

    // Focused at take start: nothing is captured.
    window->send(command("focus", {{QStringLiteral("field"), QStringLiteral("password")}}));
    waitForState(*window, [](const QJsonObject &s) { return field(s, "focus") == "password"; });
    EXPECT_FALSE(driver->send(command("capture")).value(QStringLiteral("target")).toBool());
    const QJsonObject refused = driver->send(command("insert", withText(QStringLiteral("secret words"))));
    EXPECT_EQ(field(refused, "message"), kNoTarget);

    // Focused by the time the text arrives.
    window->send(command("focus", {{QStringLiteral("field"), QStringLiteral("text")}}));
    waitForState(*window, [](const QJsonObject &s) { return field(s, "focus") == "text"; });
    ASSERT_TRUE(driver->send(command("capture")).value(QStringLiteral("element")).toBool());
    window->send(command("focus", {{QStringLiteral("field"), QStringLiteral("password")}}));
    waitForState(*window, [](const QJsonObject &s) { return field(s, "focus") == "password"; });
    const QJsonObject skipped = driver->send(command("insert", withText(QStringLiteral("secret words"))));
    EXPECT_EQ(field(skipped, "kind"), "readyForCopy");
    EXPECT_EQ(field(skipped, "message"), kPassword);

    const QJsonObject after = state(*window);
    EXPECT_EQ(field(after, "password"), "");
    EXPECT_EQ(field(after, "text"), "");
    EXPECT_EQ(field(after, "clipboard"), "secret words");
}

INSTANTIATE_TEST_SUITE_P(Toolkits, DesktopInsertionToolkitTest, ::testing::Values(Toolkit::qt, Toolkit::gtk),
                         [](const auto &info) { return info.param == Toolkit::qt ? "Qt" : "Gtk"; });

// An editor with a terminal panel in one GTK window: its view shows its text
// to the accessibility service but takes no writes through it (as KDE's
// editor view does), so its text comes by keys; the terminal is VTE's. The
// user dictates into the view and clicks the terminal before the text comes:
// the keys go there, so they are judged for it. Text of several lines is not
// sent at all, one line is pasted with the terminal's own keys, and nothing
// is typed there. The log line says why keys stayed back, with the desktop's
// answers.
TEST_F(DesktopInsertionTest, KeysForATerminalFocusedSinceTheCaptureAreJudgedForTheTerminal)
{
    qint64 windowPid = 0;
    auto window = openWindow(QStringLiteral("EditorWithPanel"), &windowPid, Toolkit::gtk,
                             {QStringLiteral("--view"), QStringLiteral("--terminal")});
    window->send(command("set", withText(QStringLiteral("Dear team"))));
    auto driver = startDriver();
    ASSERT_TRUE(waitForFront(*driver, windowPid));
    const auto focus = [&](const char *name) {
        window->send(command("focus", {{QStringLiteral("field"), QLatin1String(name)}}));
        return field(waitForState(*window, [&](const QJsonObject &s) { return field(s, "focus") == name; }),
                     "focus");
    };
    const auto captureInTheViewThenClickTheTerminal = [&] {
        ASSERT_EQ(focus("text"), "text");
        ASSERT_TRUE(driver->send(command("capture")).value(QStringLiteral("element")).toBool());
        ASSERT_EQ(focus("terminal"), "terminal");
    };

    captureInTheViewThenClickTheTerminal();
    driver->errors();
    const QString lines = QStringLiteral("ls -la\nrm -rf build");
    const QJsonObject refused = driver->send(command("insert", withText(lines)));
    EXPECT_EQ(field(refused, "message"),
              QString::fromUtf8("Text with several lines is not pasted into a terminal, where each line could run as "
                                "a command — text is on the clipboard. Press Ctrl+Shift+V to paste it where that is "
                                "safe."));
    EXPECT_EQ(field(state(*window), "terminal"), "");
    EXPECT_EQ(field(driver->send(command("clipboard")), "text"), lines);
    const QString log = QString::fromUtf8(driver->errors());
    const QString windowClass = QStringLiteral("class \"editorwithpanel\"");
    EXPECT_TRUE(log.contains(QStringLiteral("Quilvo: keys not sent: terminal-lines; application: pid %1, %2; window "
                                            "system: active window of pid %1, %2; accessibility: the application's "
                                            "focus: another field (a terminal)")
                                 .arg(windowPid)
                                 .arg(windowClass)))
        << log.toStdString();
    EXPECT_FALSE(log.contains(QLatin1String("rm -rf"))) << log.toStdString();

    captureInTheViewThenClickTheTerminal();
    const QJsonObject pasted = driver->send(command("insert", withText(QStringLiteral("make test"))));
    EXPECT_EQ(field(pasted, "kind"), "inserted") << field(pasted, "message").toStdString();
    // Whatever reached the terminal's program, in order: the paste alone.
    const QJsonObject after = state(*window);
    EXPECT_EQ(field(after, "terminal"), "make test");
    EXPECT_EQ(field(after, "text"), "Dear team");
}

// A stopped process answers nothing: each read ends by its time-out, the
// first one writes the application off, and the message says what happened.
TEST_F(DesktopInsertionTest, ATargetThatStopsAnsweringCostsABoundedWaitAndIsReportedAsSuch)
{
    qint64 windowPid = 0;
    auto window = openWindow(QStringLiteral("QuilvoGtkWindow"), &windowPid, Toolkit::gtk);
    auto driver = startDriver();
    ASSERT_TRUE(waitForFront(*driver, windowPid));
    ASSERT_TRUE(driver->send(command("capture")).value(QStringLiteral("element")).toBool());

    ::kill(pid_t(windowPid), SIGSTOP);
    const QJsonObject result = driver->send(command("insert", withText(QStringLiteral("to nobody"))));
    ::kill(pid_t(windowPid), SIGCONT);
    EXPECT_EQ(field(result, "kind"), "readyForCopy");
    EXPECT_EQ(field(result, "message"), QString::fromUtf8("QuilvoGtkWindow did not answer in time — text is on the "
                                                          "clipboard. Click the field and press Ctrl+V once."));
    EXPECT_LT(result.value(QStringLiteral("ms")).toDouble(), 2500);
    EXPECT_EQ(field(driver->send(command("clipboard")), "text"), "to nobody");
    EXPECT_EQ(field(state(*window), "text"), "");

    // Answering again, it is written to as before.
    window->send(command("focus", {{QStringLiteral("field"), QStringLiteral("text")}}));
    ASSERT_TRUE(waitForFront(*driver, windowPid));
    ASSERT_TRUE(driver->send(command("capture")).value(QStringLiteral("element")).toBool());
    const QJsonObject later = driver->send(command("insert", withText(QStringLiteral("back again"))));
    EXPECT_EQ(field(later, "kind"), "inserted") << field(later, "message").toStdString();
    EXPECT_EQ(field(state(*window), "text"), "back again");
}

// Accessibility calls to this very process are answered by its GUI thread,
// which must keep serving them while it waits for the answer.
TEST_F(DesktopInsertionTest, OurOwnFieldIsReadWhileTheReadWaits)
{
    auto driver = startDriver();
    const QJsonObject read = driver->send(command("ownField", withText(QStringLiteral("our own words"))));
    EXPECT_EQ(field(read, "value"), "our own words");
    EXPECT_LT(read.value(QStringLiteral("ms")).toDouble(), 800);
}

// A Qt target reads the clipboard we own synchronously (editors do, to
// enable their Paste) and answers nothing meanwhile: a paste's reads of it
// must keep serving the clipboard, or each side waits for the other until a
// time-out.
TEST_F(DesktopInsertionTest, ATargetReadingOurClipboardStillAnswersOurReads)
{
    qint64 windowPid = 0;
    auto window = openWindow(QStringLiteral("QuilvoTestWindow"), &windowPid);
    window->send(command("set", withText(QStringLiteral("field words"))));
    auto driver = startDriver();
    ASSERT_TRUE(waitForFront(*driver, windowPid));
    driver->send(command("copy", withText(QStringLiteral("our words"))));
    // The window learns of the new clipboard from the display server, a
    // moment after the copy.
    QElapsedTimer waited;
    waited.start();
    while (field(state(*window), "clipboard") != QLatin1String("our words") && waited.elapsed() < 5000)
        QThread::msleep(50);
    ASSERT_EQ(field(state(*window), "clipboard"), "our words");

    window->send(command("readClipboardSoon", {{QStringLiteral("ms"), 300}}));
    const QJsonObject reads =
        driver->send(command("readFocused", {{QStringLiteral("pid"), windowPid}, {QStringLiteral("ms"), 1200}}));
    EXPECT_EQ(field(reads, "value"), "field words");
    // A read caught in the wait lasts the whole call time-out (800 ms).
    EXPECT_LT(reads.value(QStringLiteral("slowest")).toDouble(), 700) << reads.value(QStringLiteral("reads")).toInt()
                                                                      << " reads";
    EXPECT_EQ(field(state(*window), "clipboardRead"), "our words");
}

TEST_F(DesktopInsertionTest, AnotherWindowInFrontOrAClosedTargetFailsClosed)
{
    qint64 targetPid = 0;
    qint64 thirdPid = 0;
    auto target = openWindow(QStringLiteral("QuilvoTestWindow"), &targetPid);
    auto driver = startDriver();
    ASSERT_TRUE(waitForFront(*driver, targetPid));
    ASSERT_TRUE(driver->send(command("capture")).value(QStringLiteral("target")).toBool());
    auto third = openWindow(QStringLiteral("OtherWindow"), &thirdPid);
    ASSERT_TRUE(waitForFront(*driver, thirdPid));
    const QJsonObject changed = driver->send(command("insert", withText(QStringLiteral("not here"))));
    EXPECT_EQ(field(changed, "message"), kWindowChanged);
    EXPECT_EQ(field(state(*target), "text"), "");
    EXPECT_EQ(field(state(*third), "text"), "");
    EXPECT_EQ(field(state(*third), "clipboard"), "not here");

    // The target in front again, then gone.
    third->send(command("quit"));
    third->stop();
    target->send(command("focus", {{QStringLiteral("field"), QStringLiteral("text")}}));
    ASSERT_TRUE(waitForFront(*driver, targetPid));
    ASSERT_TRUE(driver->send(command("capture")).value(QStringLiteral("target")).toBool());
    target->send(command("quit"));
    target->stop();
    const QJsonObject closed = driver->send(command("insert", withText(QStringLiteral("too late"))));
    EXPECT_EQ(field(closed, "message"), kAppClosed);
    EXPECT_EQ(field(driver->send(command("clipboard")), "text"), "too late");
}

// The user clicks another window while the insertion waits for the target
// to settle: the window that gets keys is asked again right before the
// paste, so that window gets nothing, and the text stays on the clipboard.
TEST_F(DesktopInsertionTest, AWindowThatComesUpDuringTheInsertionGetsNoKeys)
{
    qint64 targetPid = 0;
    qint64 otherPid = 0;
    auto other = openWindow(QStringLiteral("OtherWindow"), &otherPid);
    // A browser's class: it gets the text by a paste.
    auto target = openWindow(QStringLiteral("firefox"), &targetPid);
    auto driver = startDriver();
    ASSERT_TRUE(waitForFront(*driver, targetPid));
    ASSERT_TRUE(driver->send(command("capture")).value(QStringLiteral("target")).toBool());

    other->send(command("activateSoon", {{QStringLiteral("ms"), 100}}));
    const QJsonObject result = driver->send(command("insert", withText(QStringLiteral("not there"))));
    EXPECT_EQ(field(result, "message"), kWindowChanged);
    EXPECT_TRUE(waitForFront(*driver, otherPid)) << "the other window did not come up";
    EXPECT_EQ(field(state(*other), "text"), "");
    EXPECT_EQ(field(state(*target), "text"), "");
    EXPECT_EQ(field(driver->send(command("clipboard")), "text"), "not there");
}

// The user still holds a modifier when the text comes (toggle mode ends a
// take on the key's press) and Alt+Tabs meanwhile. The keys wait for the
// modifier to come up, and the window that gets keys is asked after that
// wait, right before they leave: the window that came up gets nothing, and
// the outcome says nothing was sent. The paste and typed runs alike.
TEST_F(DesktopInsertionTest, KeysHeldBackForAModifierGoNowhereElseWhenTheFocusMovedMeanwhile)
{
    qint64 targetPid = 0;
    qint64 otherPid = 0;
    auto other = openWindow(QStringLiteral("OtherWindow"), &otherPid);
    // A browser's class: it gets the text by a paste.
    auto target = openWindow(QStringLiteral("firefox"), &targetPid);
    auto driver = startDriver();
    ASSERT_TRUE(waitForFront(*driver, targetPid));
    ASSERT_TRUE(driver->send(command("capture")).value(QStringLiteral("target")).toBool());

    // Right Alt goes down now and comes up after the time given.
    const auto holdAlt = [&](int ms) {
        QProcess press;
        press.setProcessEnvironment(environment);
        press.start(QStringLiteral("xdotool"), {QStringLiteral("keydown"), QStringLiteral("Alt_R")});
        EXPECT_TRUE(press.waitForFinished(5000) && press.exitCode() == 0) << "is xdotool installed?";
        auto release = std::make_unique<QProcess>();
        release->setProcessEnvironment(environment);
        release->start(QStringLiteral("sh"),
                       {QStringLiteral("-c"), QStringLiteral("sleep %1; exec xdotool keyup Alt_R").arg(ms / 1000.0)});
        return release;
    };

    // The focus moves while the paste waits for the modifier, which comes up
    // well before that wait would end.
    auto release = holdAlt(1100);
    other->send(command("activateSoon", {{QStringLiteral("ms"), 700}}));
    const QJsonObject result = driver->send(command("insert", withText(QStringLiteral("not there"))));
    release->waitForFinished(5000);
    EXPECT_EQ(field(result, "message"), kWindowChanged);
    ASSERT_TRUE(waitForFront(*driver, otherPid)) << "the other window did not come up";
    EXPECT_EQ(field(state(*other), "text"), "");
    EXPECT_EQ(field(state(*target), "text"), "");
    EXPECT_EQ(field(driver->send(command("clipboard")), "text"), "not there");

    // Typed, for the window in front now: once the modifier is up, the text
    // arrives as it is (no Alt+letters).
    QJsonObject typing = withText(QStringLiteral("typed here"));
    typing.insert(QStringLiteral("pid"), otherPid);
    release = holdAlt(300);
    EXPECT_EQ(field(driver->send(command("type", typing)), "end"), "posted");
    release->waitForFinished(5000);
    EXPECT_EQ(field(waitForState(*other, [](const QJsonObject &s) { return field(s, "text") == "typed here"; }), "text"),
              "typed here");
    // Typed for the target, which is no longer in front by then.
    typing.insert(QStringLiteral("pid"), targetPid);
    target->send(command("activateSoon", {{QStringLiteral("ms"), 0}}));
    ASSERT_TRUE(waitForFront(*driver, targetPid));
    release = holdAlt(600);
    other->send(command("activateSoon", {{QStringLiteral("ms"), 200}}));
    EXPECT_EQ(field(driver->send(command("type", typing)), "end"), "windowChanged");
    release->waitForFinished(5000);
    EXPECT_EQ(field(state(*other), "text"), "typed here");
    EXPECT_EQ(field(state(*target), "text"), "");
}

// The user still holds Ctrl when the text comes and moves within the
// window meanwhile (a browser's Ctrl+Tab to a tab whose password field has
// the focus): the same window gets the keys, but its field is judged after
// the wait for the modifier, and the password field gets nothing.
TEST_F(DesktopInsertionTest, AFieldFocusedWhileTheKeysWaitForAModifierIsJudgedBeforeThem)
{
    qint64 pid = 0;
    // A browser's class: it gets the text by a paste.
    auto window = openWindow(QStringLiteral("firefox"), &pid, Toolkit::gtk);
    auto driver = startDriver();
    ASSERT_TRUE(waitForFront(*driver, pid));
    ASSERT_TRUE(driver->send(command("capture")).value(QStringLiteral("element")).toBool());

    QProcess press;
    press.setProcessEnvironment(environment);
    press.start(QStringLiteral("xdotool"), {QStringLiteral("keydown"), QStringLiteral("Control_L")});
    ASSERT_TRUE(press.waitForFinished(5000) && press.exitCode() == 0) << "is xdotool installed?";
    QProcess release;
    release.setProcessEnvironment(environment);
    release.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("sleep 1.2; exec xdotool keyup Control_L")});
    // Well before the modifier comes up, well after the insertion began.
    window->send(command("focus", {{QStringLiteral("field"), QStringLiteral("password")}, {QStringLiteral("ms"), 700}}));
    const QJsonObject result = driver->send(command("insert", withText(QStringLiteral("secret words"))));
    release.waitForFinished(5000);
    EXPECT_EQ(field(result, "kind"), "readyForCopy");
    EXPECT_EQ(field(result, "message"), kPassword);
    const QJsonObject after = waitForState(*window, [](const QJsonObject &s) { return field(s, "focus") == "password"; });
    EXPECT_EQ(field(after, "focus"), "password") << "the focus never moved";
    QThread::msleep(300);
    EXPECT_EQ(field(state(*window), "password"), "");
    EXPECT_EQ(field(state(*window), "text"), "");
}

TEST_F(DesktopInsertionTest, KeyboardGrabbedByAnotherClientStopsThePaste)
{
    qint64 windowPid = 0;
    auto window = openWindow(QStringLiteral("firefox"), &windowPid);
    auto driver = startDriver();
    ASSERT_TRUE(waitForFront(*driver, windowPid));
    ASSERT_TRUE(driver->send(command("capture")).value(QStringLiteral("target")).toBool());
    window->send(command("grab"));
    const QJsonObject result = driver->send(command("insert", withText(QStringLiteral("grabbed"))));
    EXPECT_EQ(field(result, "message"), kSecureInput);
    window->send(command("ungrab"));
    EXPECT_EQ(field(state(*window), "text"), "");
}

TEST_F(DesktopInsertionTest, TypedTextArrivesWholeIncludingCharactersOutsideTheLayout)
{
    qint64 windowPid = 0;
    auto window = openWindow(QStringLiteral("QuilvoTestWindow"), &windowPid);
    auto driver = startDriver();
    const QString text = QString::fromUtf8("Héllo wörld, ça va? Привет 😀 done");
    QJsonObject typing = withText(text);
    typing.insert(QStringLiteral("pid"), windowPid);
    EXPECT_TRUE(driver->send(command("type", typing)).value(QStringLiteral("typed")).toBool());
    const QJsonObject typed = waitForState(*window, [&](const QJsonObject &s) { return field(s, "text") == text; });
    EXPECT_EQ(field(typed, "text"), text);
}

} // namespace
