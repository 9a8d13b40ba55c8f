// The mascot on a real X display (Xvfb), with openbox and without a window
// manager, with and without a compositing manager: a separate window keeps
// the focus and the keyboard while the mascot appears, changes mood, is
// dragged with the mouse and comes back in its corner. The root captures
// are kept under <build>/screenshots/MascotDesktop/.
#include "OverlayTestSupport.h"
#include "SessionBus.h"
#include "TestConfig.h"
#include "XvfbSession.h"

#include <QDir>
#include <QImage>
#include <QThread>

#include <gtest/gtest.h>

#include <optional>

namespace {

struct MascotFrame {
    unsigned long window = 0;
    QRect frame;
    bool visible = false;
    bool dragging = false;
    bool composited = false;
};

std::optional<MascotFrame> parseMascotDone(const std::optional<QByteArray> &line)
{
    if (!line)
        return std::nullopt;
    const QList<QByteArray> parts = line->split(' ');
    if (parts.size() != 9)
        return std::nullopt;
    MascotFrame mascot;
    mascot.window = parts[1].toULong();
    mascot.frame = QRect(parts[2].toInt(), parts[3].toInt(), parts[4].toInt(), parts[5].toInt());
    mascot.visible = parts[6] == "1";
    mascot.dragging = parts[7] == "1";
    mascot.composited = parts[8] == "1";
    return mascot;
}

QByteArray run(const XvfbSession &display, const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessEnvironment(display.environment());
    process.start(program, arguments);
    if (!process.waitForFinished(10000))
        return {};
    return process.readAllStandardOutput();
}

unsigned long activeWindow(const XvfbSession &display)
{
    const QByteArray out = run(display, QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")});
    const qsizetype hash = out.indexOf('#');
    if (hash < 0)
        return 0;
    return out.mid(hash + 1).trimmed().split(',').first().toULong(nullptr, 16);
}

unsigned long inputFocus(const XvfbSession &display)
{
    return run(display, QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}).trimmed().toULong();
}

void xdotool(const XvfbSession &display, const QStringList &arguments)
{
    run(display, QStringLiteral("xdotool"), arguments);
}

QImage capture(const XvfbSession &display, const QString &name)
{
    const QString folder = QStringLiteral(QUILVO_TEST_BUILD_DIR "/screenshots/MascotDesktop");
    QDir().mkpath(folder);
    const QString file = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    QFile::remove(file);
    run(display, QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), file});
    return QImage(file);
}

class MascotDesktop : public ::testing::TestWithParam<DesktopScenario> {};

} // namespace

TEST_P(MascotDesktop, AppearsInItsCornerAndIsDraggedWithoutTakingTheFocus)
{
    const DesktopScenario scenario = GetParam();
    XvfbSession::Options options;
    options.windowManager = scenario.windowManager;
    XvfbSession display(options);
    QUILVO_REQUIRE_XVFB(display);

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

    LineProcess mascot;
    ASSERT_TRUE(mascot.start(QStringLiteral(QUILVO_TEST_BUILD_DIR "/test-bin/quilvo-mascot-probe"),
                             display.environment()));
    ASSERT_TRUE(mascot.waitFor("started"));
    auto command = [&](const QByteArray &line) {
        mascot.write(line);
        return parseMascotDone(mascot.waitFor("done"));
    };
    const unsigned long activeBefore = activeWindow(display);
    auto expectFocusKept = [&] {
        EXPECT_EQ(activeWindow(display), activeBefore);
        EXPECT_EQ(inputFocus(display), targetWindow);
        target.forget();
        ASSERT_TRUE(display.sendKey(38, true));
        ASSERT_TRUE(display.sendKey(38, false));
        EXPECT_TRUE(target.saw("press 38", 5000)) << "typing did not reach the focused window";
    };
    auto inCorner = [](const QRect &frame) {
        EXPECT_EQ(frame.right() + 1, screenWidth - 28);
        EXPECT_EQ(frame.bottom() + 1, screenHeight - 36);
    };

    std::optional<MascotFrame> shown = command("show ready");
    ASSERT_TRUE(shown);
    if (scenario.compositor) {
        for (int i = 0; i < 50 && !shown->composited; ++i)
            shown = command("report");
        EXPECT_TRUE(shown->composited);
    }
    EXPECT_TRUE(shown->visible);
    inCorner(shown->frame);
    expectFocusKept();

    const QByteArray properties =
        run(display, QStringLiteral("xprop"),
            {QStringLiteral("-id"), QString::number(shown->window), QStringLiteral("_NET_WM_WINDOW_TYPE"),
             QStringLiteral("_NET_WM_STATE"), QStringLiteral("WM_HINTS")});
    EXPECT_TRUE(properties.contains("_NET_WM_WINDOW_TYPE_NOTIFICATION")) << properties.toStdString();
    EXPECT_TRUE(properties.contains("_NET_WM_STATE_ABOVE")) << properties.toStdString();
    EXPECT_TRUE(properties.contains("accepts input or input focus: False")) << properties.toStdString();

    const QImage root = capture(display, QString::fromLatin1(scenario.name) + QStringLiteral("-idle"));
    ASSERT_FALSE(root.isNull());
    // The figure's orange body, near the middle of the window's figure.
    const QPoint body = shown->frame.center() + QPoint(0, 10);
    const QColor bodyColor = root.pixelColor(body);
    EXPECT_GT(bodyColor.red(), 200) << bodyColor.name().toStdString();
    EXPECT_LT(bodyColor.blue(), 120) << bodyColor.name().toStdString();

    // Dragged with the mouse: it follows the cursor, and the focus stays.
    const QPoint grab = shown->frame.center();
    xdotool(display, {QStringLiteral("mousemove"), QString::number(grab.x()), QString::number(grab.y())});
    xdotool(display, {QStringLiteral("mousedown"), QStringLiteral("1")});
    QThread::msleep(100);
    for (int step = 1; step <= 4; ++step) {
        xdotool(display, {QStringLiteral("mousemove"), QString::number(grab.x() - 75 * step),
                          QString::number(grab.y() - 40 * step)});
        QThread::msleep(50);
    }
    std::optional<MascotFrame> dragging = command("report");
    ASSERT_TRUE(dragging);
    EXPECT_TRUE(dragging->dragging);
    xdotool(display, {QStringLiteral("mouseup"), QStringLiteral("1")});
    std::optional<MascotFrame> dropped = command("report");
    ASSERT_TRUE(dropped);
    EXPECT_FALSE(dropped->dragging);
    EXPECT_EQ(dropped->frame.topLeft(), shown->frame.topLeft() - QPoint(300, 160));
    expectFocusKept();

    // Listening adds the badge: the window grows upwards from where it was left.
    const std::optional<MascotFrame> listening = command("show recording");
    ASSERT_TRUE(listening);
    EXPECT_GT(listening->frame.height(), dropped->frame.height());
    EXPECT_EQ(listening->frame.bottomLeft(), dropped->frame.bottomLeft());
    expectFocusKept();

    // Back to ready: the badge leaves, then the window gives its room back.
    ASSERT_TRUE(command("show ready"));
    const std::optional<MascotFrame> settled = command("report");
    ASSERT_TRUE(settled);
    EXPECT_EQ(settled->frame, dropped->frame);

    // Hidden and shown again: back in its corner.
    const std::optional<MascotFrame> hidden = command("hide");
    ASSERT_TRUE(hidden);
    EXPECT_FALSE(hidden->visible);
    const std::optional<MascotFrame> again = command("show ready");
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->visible);
    inCorner(again->frame);
    expectFocusKept();
    mascot.write("quit");
}

TEST(MascotDesktopCost, IdlesWithoutWorkWhileHidden)
{
    XvfbSession display;
    QUILVO_REQUIRE_XVFB(display);
    LineProcess mascot;
    ASSERT_TRUE(mascot.start(QStringLiteral(QUILVO_TEST_BUILD_DIR "/test-bin/quilvo-mascot-probe"),
                             display.environment()));
    ASSERT_TRUE(mascot.waitFor("started"));
    mascot.write("style still");
    ASSERT_TRUE(mascot.waitFor("done"));
    mascot.write("bench 1.5");
    const std::optional<QByteArray> line = mascot.waitFor("bench", 20000);
    ASSERT_TRUE(line);
    const QList<QByteArray> parts = line->split(' ');
    ASSERT_EQ(parts.size(), 4);
    // A hidden mascot sleeps: a frame or blink timer left running would wake
    // it dozens of times a second, on a fast machine or a loaded one.
    EXPECT_LT(parts[3].toDouble(), 10.0) << "wake-ups while hidden: " << line->toStdString();
    // A still mascot at rest and a hidden one do (almost) nothing. A checked
    // build's instrumentation multiplies the cost of every drawn frame and of
    // the window system's traffic, so there CPU time measures the checks.
#ifndef QUILVO_CHECKED_BUILD
    EXPECT_LT(parts[1].toDouble(), 5.0) << "shown, still: " << line->toStdString();
    EXPECT_LT(parts[2].toDouble(), 1.0) << "hidden: " << line->toStdString();
#endif
    mascot.write("quit");
}

INSTANTIATE_TEST_SUITE_P(Desktops, MascotDesktop, ::testing::ValuesIn(kDesktopScenarios), desktopScenarioName);
