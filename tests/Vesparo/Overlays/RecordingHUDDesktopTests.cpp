// The HUD on a real X display (Xvfb), with openbox and without a window
// manager, with and without a compositing manager: a separate window keeps
// the focus and the keyboard while the pill listens, spins and shows a
// result, and a click on a shown result reaches that window. The root
// captures are kept under <build>/screenshots/RecordingHUDDesktop/.
#include "KdeDesktopSession.h"
#include "OverlayTestSupport.h"
#include "SessionBus.h"
#include "TestConfig.h"
#include "XvfbSession.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

struct HudFrame {
    unsigned long window = 0;
    QRect frame;
    bool visible = false;
    bool clickThrough = false;
    bool composited = false;
};

std::optional<HudFrame> parseHudDone(const std::optional<QByteArray> &line)
{
    if (!line)
        return std::nullopt;
    const QList<QByteArray> parts = line->split(' ');
    if (parts.size() != 9)
        return std::nullopt;
    HudFrame hud;
    hud.window = parts[1].toULong();
    hud.frame = QRect(parts[2].toInt(), parts[3].toInt(), parts[4].toInt(), parts[5].toInt());
    hud.visible = parts[6] == "1";
    hud.clickThrough = parts[7] == "1";
    hud.composited = parts[8] == "1";
    return hud;
}

class Desktop {
public:
    explicit Desktop(XvfbSession &display) : m_display(display) {}

    QByteArray run(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        process.setProcessEnvironment(m_display.environment());
        process.start(program, arguments);
        if (!process.waitForFinished(10000))
            return {};
        return process.readAllStandardOutput();
    }
    QByteArray xprop(unsigned long window, const QStringList &properties)
    {
        return run(QStringLiteral("xprop"), QStringList{QStringLiteral("-id"), QString::number(window)} + properties);
    }
    // The window id in `_NET_ACTIVE_WINDOW`; 0 when none.
    unsigned long activeWindow()
    {
        const QByteArray out = run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")});
        const qsizetype hash = out.indexOf('#');
        if (hash < 0)
            return 0;
        return out.mid(hash + 1).trimmed().split(',').first().toULong(nullptr, 16);
    }
    unsigned long inputFocus()
    {
        return run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}).trimmed().toULong();
    }
    void click(const QPoint &point)
    {
        run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(point.x()),
                                        QString::number(point.y()), QStringLiteral("click"), QStringLiteral("1")});
    }
    QImage capture(const QString &name)
    {
        const QString folder = QStringLiteral(QUILVO_TEST_BUILD_DIR "/screenshots/RecordingHUDDesktop");
        QDir().mkpath(folder);
        const QString file = folder + QLatin1Char('/') + name + QStringLiteral(".png");
        QFile::remove(file);
        run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), file});
        return QImage(file);
    }

private:
    XvfbSession &m_display;
};

class RecordingHUDDesktop : public ::testing::TestWithParam<DesktopScenario> {};

} // namespace

TEST_P(RecordingHUDDesktop, KeepsTheFocusedWindowFocusedAndLetsResultsClickThrough)
{
    const DesktopScenario scenario = GetParam();
    XvfbSession::Options options;
    options.windowManager = scenario.windowManager;
    XvfbSession display(options);
    QUILVO_REQUIRE_XVFB(display);
    Desktop desktop(display);

    DaemonProcess compositor;
    if (scenario.compositor
        && !compositor.start(findProgram(QStringLiteral("xcompmgr")), {}, display.environment())) {
        QUILVO_SKIP_OR_FAIL_WITHOUT(QStringLiteral("xcompmgr could not start (is it installed?)"));
    }

    LineProcess target;
    ASSERT_TRUE(target.start(QStringLiteral(QUILVO_TEST_BUILD_DIR "/test-bin/quilvo-hud-target"), display.environment()));
    const std::optional<QByteArray> ready = target.waitFor("ready");
    ASSERT_TRUE(ready);
    const unsigned long targetWindow = ready->mid(6).toULong();
    ASSERT_TRUE(windowGetsTheFocus(target, targetWindow, display.environment()))
        << "the target window never got the focus";

    LineProcess hud;
    ASSERT_TRUE(hud.start(QStringLiteral(QUILVO_TEST_BUILD_DIR "/test-bin/quilvo-hud-probe"), display.environment()));
    ASSERT_TRUE(hud.waitFor("started"));

    auto command = [&](const QByteArray &line) {
        hud.write(line);
        return parseHudDone(hud.waitFor("done"));
    };
    const unsigned long activeBefore = desktop.activeWindow();
    if (scenario.windowManager) {
        EXPECT_EQ(activeBefore, targetWindow);
    }
    const unsigned long focusBefore = desktop.inputFocus();
    EXPECT_EQ(focusBefore, targetWindow);

    const char *steps[] = {"recording", "transcribing", "completed Inserted into HUD target."};
    for (const char *step : steps) {
        SCOPED_TRACE(step);
        std::optional<HudFrame> hudFrame = command(step);
        ASSERT_TRUE(hudFrame);
        if (scenario.compositor) {
            // xcompmgr takes its selection a moment after it starts.
            for (int i = 0; i < 50 && !hudFrame->composited; ++i)
                hudFrame = command("refresh");
            EXPECT_TRUE(hudFrame->composited);
        }
        EXPECT_TRUE(hudFrame->visible);
        EXPECT_EQ(hudFrame->clickThrough, QByteArray(step).startsWith("completed"));
        EXPECT_NEAR(hudFrame->frame.center().x() + 0.5, screenWidth / 2.0, 1.0);
        EXPECT_EQ(hudFrame->frame.top(), 20);

        // The focus stays where it was, and so does the keyboard.
        EXPECT_EQ(desktop.activeWindow(), activeBefore);
        EXPECT_EQ(desktop.inputFocus(), targetWindow);
        target.forget();
        ASSERT_TRUE(display.sendKey(38, true));
        ASSERT_TRUE(display.sendKey(38, false));
        EXPECT_TRUE(target.saw("press 38", 5000)) << "typing did not reach the focused window";

        // A window type and states that keep it above, on every desktop and out of taskbars.
        const QByteArray properties = desktop.xprop(
            hudFrame->window,
            {QStringLiteral("_NET_WM_WINDOW_TYPE"), QStringLiteral("_NET_WM_STATE"), QStringLiteral("_NET_WM_DESKTOP"),
             QStringLiteral("WM_HINTS")});
        EXPECT_TRUE(properties.contains("_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_NOTIFICATION"))
            << properties.toStdString();
        EXPECT_TRUE(properties.contains("accepts input or input focus: False")) << properties.toStdString();
        for (const char *state : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}) {
            EXPECT_TRUE(properties.contains(state)) << state << "\n" << properties.toStdString();
        }
        // Sticky: openbox keeps it as the desktop number "all" and drops the state.
        EXPECT_TRUE(properties.contains("_NET_WM_STATE_STICKY")
                    || properties.contains("_NET_WM_DESKTOP(CARDINAL) = 4294967295"))
            << properties.toStdString();

        const QString shot = QString::fromLatin1(scenario.name) + QLatin1Char('-')
            + QString::fromLatin1(QByteArray(step).split(' ').first()) + QStringLiteral("-top");
        const QImage root = desktop.capture(shot);
        ASSERT_FALSE(root.isNull());
        const QRect pill = hudFrame->frame.adjusted(10, 10, -10, -10);
        // The shell is dark; the margin around it shows the window below.
        EXPECT_LT(root.pixelColor(pill.left() + 4, pill.center().y()).lightness(), 60);
        EXPECT_GT(root.pixelColor(hudFrame->frame.left() + 2, hudFrame->frame.top() + 2).lightness(), 200)
            << "the clear margin is drawn";
        EXPECT_GT(root.pixelColor(pill.left() - 3, pill.center().y()).lightness(), 200);

        if (!hudFrame->clickThrough) {
            // Clicking the pill while it takes the mouse does not focus it.
            desktop.click(pill.center());
            QThread::msleep(200);
            EXPECT_EQ(desktop.activeWindow(), activeBefore);
            EXPECT_EQ(desktop.inputFocus(), targetWindow);
        } else {
            target.forget();
            desktop.click(pill.center());
            const QByteArray expected = "click " + QByteArray::number(pill.center().x()) + ' '
                + QByteArray::number(pill.center().y());
            EXPECT_TRUE(target.saw(expected, 5000)) << "the click did not pass through the result";
        }
    }

    // At the bottom: its lower edge 28 points above the screen's. The result
    // is shown again first, so its 9 s are not over on a slow machine.
    ASSERT_TRUE(command("completed Inserted into HUD target."));
    const std::optional<HudFrame> bottom = command("position bottom");
    ASSERT_TRUE(bottom);
    EXPECT_EQ(bottom->frame.bottom() + 1, screenHeight - 28);
    const QImage root = desktop.capture(QString::fromLatin1(scenario.name) + QStringLiteral("-completed-bottom"));
    ASSERT_FALSE(root.isNull());
    EXPECT_LT(root.pixelColor(bottom->frame.left() + 14, bottom->frame.center().y()).lightness(), 60);

    const std::optional<HudFrame> hidden = command("ready");
    ASSERT_TRUE(hidden);
    EXPECT_FALSE(hidden->visible);
    EXPECT_EQ(desktop.inputFocus(), targetWindow);
    hud.write("quit");
}

INSTANTIATE_TEST_SUITE_P(Desktops, RecordingHUDDesktop, ::testing::ValuesIn(kDesktopScenarios), desktopScenarioName);

// On Wayland no plain window can refuse the keyboard focus. Plasma's
// compositor offers a role that does (see the whole take on Plasma, which
// checks the focus); one without Plasma's shell protocol, as GNOME's,
// focuses every new window, so there the pill never shows.
TEST(RecordingHUDOnWayland, ThePillShowsOnlyOnACompositorThatKeepsItOutOfTheFocus)
{
    struct Case {
        const char *name;
        bool plasma;
        bool shown;
    };
    for (const Case &c : {Case{"Plasma's compositor", true, true}, Case{"a compositor without Plasma's shell", false, false}}) {
        SCOPED_TRACE(c.name);
        SessionBus bus;
        std::unique_ptr<KdeDesktopSession> plasma;
        DaemonProcess weston;
        QProcessEnvironment environment = bus.environment();
        if (c.plasma) {
            plasma = std::make_unique<KdeDesktopSession>(bus);
            if (!plasma->failure().isEmpty())
                QUILVO_SKIP_OR_FAIL_WITHOUT(plasma->failure());
            environment = plasma->clientEnvironment();
        } else {
            const QString program = findProgram(QStringLiteral("weston"), {QStringLiteral("/usr/bin/weston")});
            if (!QFileInfo(program).isExecutable())
                QUILVO_SKIP_OR_FAIL_WITHOUT(QStringLiteral("weston is not installed (Scripts/install-deps installs it)"));
            const QString socket = QStringLiteral("quilvo-test-weston");
            ASSERT_TRUE(weston.start(program, {QStringLiteral("--backend=headless-backend.so"),
                                               QStringLiteral("--socket=") + socket, QStringLiteral("--idle-time=0")},
                                     environment));
            const QString path = environment.value(QStringLiteral("XDG_RUNTIME_DIR")) + QLatin1Char('/') + socket;
            const QDeadlineTimer deadline(10000);
            while (!QFileInfo::exists(path) && !deadline.hasExpired())
                QThread::msleep(20);
            ASSERT_TRUE(QFileInfo::exists(path)) << weston.errors().toStdString();
            environment.insert(QStringLiteral("WAYLAND_DISPLAY"), socket);
            environment.remove(QStringLiteral("DISPLAY"));
        }
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));

        LineProcess hud;
        ASSERT_TRUE(hud.start(QStringLiteral(QUILVO_TEST_BUILD_DIR "/test-bin/quilvo-hud-probe"), environment));
        ASSERT_TRUE(hud.waitFor("started"));
        for (const char *step : {"recording", "completed Inserted."}) {
            hud.write(step);
            const std::optional<HudFrame> frame = parseHudDone(hud.waitFor("done"));
            ASSERT_TRUE(frame) << step;
            EXPECT_EQ(frame->visible, c.shown) << step;
        }
    }
}
