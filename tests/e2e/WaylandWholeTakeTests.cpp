// A whole take of the real app as a Wayland session without special
// permissions sees it: no readable keyboard and no /dev/uinput, only the
// desktop portal's global shortcut and remote keyboard (a fake portal that
// presses the keys it is sent on the test display).
#include "DesktopRig.h"
#include "TestConfig.h"
#include "FakeDesktopPortal.h"
#include "KdeDesktopSession.h"
#include "SessionBus.h"

#include "Platform/InMemoryPreferencesStore.h"
#include "Platform/Portal/PortalGlobalShortcuts.h"
#include "Platform/Portal/PortalRemoteKeyboard.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Recognition runs at the machine's speed; a busy one is slow.
constexpr auto recognitionTime = std::chrono::seconds(120);

QString keptPreference(const DesktopRig &rig, const QString &key)
{
    QFile file(rig.configDirectory() + QStringLiteral("/preferences.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object().value(key).toObject().value(QStringLiteral("value")).toString();
}

// The app's default trigger, which Plasma takes as it is.
constexpr int rightAltKeysym = 0xffea;

// Plasma files a portal session's shortcuts under a component named after
// the application id (none here) and the session token.
bool plasmaHasTheShortcuts(const QDBusConnection &bus)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.kde.kglobalaccel"), QStringLiteral("/kglobalaccel"),
                                                       QStringLiteral("org.kde.KGlobalAccel"), QStringLiteral("getComponent"));
    call << PortalGlobalShortcuts::sessionToken;
    return bus.call(call, QDBus::Block, 1000).type() == QDBusMessage::ReplyMessage;
}

} // namespace

TEST(WaylandWholeTake, TheDesktopsShortcutDrivesTheTakeAndTheTextIsPastedThroughItsRemoteKeyboard)
{
    DesktopRig rig;
    QUILVO_REQUIRE_DESKTOP(rig);
    // The app would take the keys and the paste itself, and the portals
    // would go untested.
    if (::access("/dev/uinput", W_OK) == 0 || ::access("/dev/input", R_OK) == 0)
        QUILVO_SKIP_OR_FAIL_WITHOUT(
            QStringLiteral("this machine lets the app read /dev/input or write /dev/uinput itself"));
    // The grant of an earlier run, which the desktop restores without asking.
    FakeDesktopPortal portal(rig.busAddress(), {QStringLiteral("--xtest"), QStringLiteral("--token"), QStringLiteral("kept")},
                             rig.environment());
    ASSERT_TRUE(portal.isRunning()) << portal.error().toStdString();

    rig.writePreferences({{QStringLiteral("dictationActivationMode"), DesktopRig::string(QStringLiteral("hold"))},
                          {QStringLiteral("playAudioCues"), DesktopRig::boolean(false)},
                          {QStringLiteral("remoteDesktopRestoreToken"), DesktopRig::string(QStringLiteral("kept"))}});
    rig.setAppVariable(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    ASSERT_TRUE(rig.startApp()) << rig.appLog().toStdString();
    // A browser: its text arrives by paste, never by a direct write.
    ASSERT_TRUE(rig.startTarget(QStringLiteral("firefox")));

    // Registered before anything else asked the portal (else it refuses).
    EXPECT_TRUE(portal.waitForLine(QStringLiteral("registered com.orvane.quilvo")).has_value());
    ASSERT_TRUE(portal.waitForLine(QStringLiteral("bound dictation"), 20s).has_value()) << rig.appLog().toStdString();
    ASSERT_TRUE(portal.waitForLine(QStringLiteral("granted token="), 20s).has_value());
    EXPECT_TRUE(portal.linesStartingWith(QStringLiteral("dialog")).isEmpty()) << "the kept grant asks nothing";
    // On Wayland the front app is known only from focus events: move the
    // focus within the target once the app listens.
    for (const char *field : {"password", "text"})
        ASSERT_TRUE(rig.target({{QStringLiteral("op"), QStringLiteral("focus")}, {QStringLiteral("field"), QLatin1String(field)}}));

    ASSERT_TRUE(portal.command("activate dictation"));
    rig.play(DesktopRig::silence(0.6) + DesktopRig::speech(QStringLiteral("Hello world.")) + DesktopRig::silence(0.5));
    ASSERT_TRUE(rig.waitUntilPlayed(30s));
    ASSERT_TRUE(portal.command("deactivate dictation"));

    static const QRegularExpression phrase(QStringLiteral("^Hello world[.!]?$"));
    const bool inserted = DesktopRig::waitFor(
        [&] { return phrase.match(rig.targetState().value(QStringLiteral("text")).toString().trimmed()).hasMatch(); },
        recognitionTime);
    EXPECT_TRUE(inserted) << "field: " << rig.targetState().value(QStringLiteral("text")).toString().toStdString()
                          << "\n--- portal ---\n" << portal.lines().join(QLatin1Char('\n')).toStdString()
                          << "\n--- app ---\n" << rig.appLog().toStdString();
    // Ctrl+V by key symbol, whatever the layout; each key goes once the one
    // before was answered, so the last may still be on its way.
    DesktopRig::waitFor([&] { return portal.linesStartingWith(QStringLiteral("keysym ")).size() >= 4; }, 5s);
    EXPECT_EQ(portal.linesStartingWith(QStringLiteral("keysym ")),
              (QStringList{"keysym ffe3 1", "keysym 76 1", "keysym 76 0", "keysym ffe3 0"}));
    EXPECT_TRUE(portal.linesStartingWith(QStringLiteral("rejected ")).isEmpty())
        << portal.linesStartingWith(QStringLiteral("rejected ")).join(QLatin1Char('\n')).toStdString();
    // The spent token was replaced by the one the desktop gave back.
    EXPECT_EQ(keptPreference(rig, QStringLiteral("remoteDesktopRestoreToken")), QStringLiteral("token-1"));
}

namespace {

// One JSON command to a test window; its answer.
std::optional<QJsonObject> ask(DaemonProcess &window, const QJsonObject &command)
{
    if (!window.isRunning())
        return std::nullopt;
    window.process()->write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    window.process()->waitForBytesWritten(2000);
    const QByteArray line = window.readLine(5000);
    if (line.isEmpty())
        return std::nullopt;
    return QJsonDocument::fromJson(line).object();
}

// Whether a window of the app with this title shows, as the accessibility
// bus tells another program.
bool appShowsWindow(DesktopRig &rig, const QString &title)
{
    for (const QJsonValue &value : rig.appElements().value_or(QJsonArray())) {
        if (value.toObject().value(QStringLiteral("window")).toString() == title)
            return true;
    }
    return false;
}

} // namespace

// The app as a Wayland client of Plasma's compositor, dictating into a GTK
// window on it, as a Plasma user meets it: the desktop's key starts and ends
// the take, Alt keys on their own and Alt+Tab start nothing, and the
// Listening pill never takes the keyboard focus from the window (checked
// through the take, and with a key typed right after the text came, while
// the pill still shows the result).
TEST(WaylandWholeTake, OnPlasmaOnlyTheDesktopsKeyStartsATakeAndTheTargetKeepsTheFocusThroughIt)
{
    DesktopRig rig;
    QUILVO_REQUIRE_DESKTOP(rig);
    if (::access("/dev/uinput", W_OK) == 0 || ::access("/dev/input", R_OK) == 0)
        QUILVO_SKIP_OR_FAIL_WITHOUT(
            QStringLiteral("this machine lets the app read /dev/input or write /dev/uinput itself"));
    KdeDesktopSession plasma(rig.busAddress(), rig.environment());
    if (!plasma.failure().isEmpty())
        QUILVO_SKIP_OR_FAIL_WITHOUT(plasma.failure());
    const QProcessEnvironment wayland = plasma.clientEnvironment();

    rig.writePreferences({{QStringLiteral("dictationActivationMode"), DesktopRig::string(QStringLiteral("toggle"))},
                          {QStringLiteral("playAudioCues"), DesktopRig::boolean(false)}});
    for (const char *name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP"})
        rig.setAppVariable(QLatin1String(name), wayland.value(QLatin1String(name)));
    ASSERT_TRUE(rig.startApp()) << rig.appLog().toStdString();

    // A GTK window on the compositor, which focuses it as it opens.
    QProcessEnvironment gtk = wayland;
    gtk.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
    DaemonProcess target;
    ASSERT_TRUE(target.start(findProgram(QStringLiteral("python3"), {QStringLiteral("/usr/bin/python3")}),
                             {QStringLiteral(QUILVO_TEST_SOURCE_DIR "/tests/tools/gtk_text_window.py")}, gtk, {},
                             true));
    ASSERT_TRUE(target.readLine(15000).contains("\"ready\":true")) << target.errors().toStdString();
    const auto targetState = [&] { return ask(target, {{QStringLiteral("op"), QStringLiteral("state")}}).value_or(QJsonObject{}); };
    // The app knows the front app from focus events: move the focus within it.
    for (const char *field : {"password", "text"})
        ASSERT_TRUE(ask(target, {{QStringLiteral("op"), QStringLiteral("focus")}, {QStringLiteral("field"), QLatin1String(field)}}));

    const QString connectionName = QStringLiteral("plasma-wayland-key-presser");
    {
        QDBusConnection presser = QDBusConnection::connectToBus(rig.busAddress(), connectionName);
        ASSERT_TRUE(DesktopRig::waitFor([&] { return plasmaHasTheShortcuts(presser); }, 20s))
            << "the app bound nothing\n" << rig.appLog().toStdString() << plasma.log().toStdString();
        InMemoryPreferencesStore preferences;
        PortalRemoteKeyboard keys(presser, preferences);
        keys.request();
        ASSERT_TRUE(DesktopRig::waitFor([&] { return keys.isGranted(); }, 20s)) << plasma.log().toStdString();
        const auto press = [&](const PortalRemoteKeyboard::Chord &chord) {
            EXPECT_TRUE(keys.postChord(chord));
            DesktopRig::waitFor([] { return false; }, 300ms);
        };
        constexpr int controlLeft = 0xffe3, altLeft = 0xffe9, tab = 0xff09, space = 0x20, letterX = 0x78;

        // Left Alt alone, Right Alt alone, and Alt+Tab there and back again:
        // no take.
        for (const PortalRemoteKeyboard::Chord &chord :
             {PortalRemoteKeyboard::Chord{{}, altLeft}, PortalRemoteKeyboard::Chord{{}, rightAltKeysym},
              PortalRemoteKeyboard::Chord{{altLeft}, tab}, PortalRemoteKeyboard::Chord{{altLeft}, tab}})
            press(chord);
        EXPECT_FALSE(DesktopRig::waitFor([&] { return appShowsWindow(rig, QStringLiteral("Quilvo Listening")); }, 1500ms))
            << "a key that is not the shortcut started a take";
        ASSERT_TRUE(DesktopRig::waitFor([&] { return targetState().value(QStringLiteral("active")).toBool(); }, 5s))
            << "Alt+Tab twice left another window active";

        // The take, watching the target's focus all the while.
        int looks = 0;
        QList<double> lostAt;
        QElapsedTimer clock;
        clock.start();
        bool pillShown = false;
        QJsonObject lastState;
        qint64 lastLook = -1000;
        // Ten looks a second.
        const auto look = [&] {
            if (clock.elapsed() - lastLook < 100)
                return lastState;
            lastLook = clock.elapsed();
            lastState = targetState();
            ++looks;
            if (!lastState.value(QStringLiteral("active")).toBool())
                lostAt << clock.elapsed() / 1000.0;
            return lastState;
        };
        press({{controlLeft, altLeft}, space});
        rig.play(DesktopRig::silence(0.6) + DesktopRig::speech(QStringLiteral("Hello world.")) + DesktopRig::silence(0.5));
        DesktopRig::waitFor(
            [&] {
                look();
                pillShown = pillShown || appShowsWindow(rig, QStringLiteral("Quilvo Listening"));
                return pillShown && rig.waitUntilPlayed(20ms);
            },
            30s);
        ASSERT_TRUE(rig.waitUntilPlayed(30s));
        EXPECT_TRUE(pillShown) << "the Listening pill never showed\n" << rig.appLog().toStdString();
        press({{controlLeft, altLeft}, space});

        static const QRegularExpression phrase(QStringLiteral("^Hello world[.!]?$"));
        const bool inserted = DesktopRig::waitFor(
            [&] { return phrase.match(look().value(QStringLiteral("text")).toString().trimmed()).hasMatch(); },
            recognitionTime);
        EXPECT_TRUE(inserted) << "field: " << targetState().value(QStringLiteral("text")).toString().toStdString()
                              << "\n--- app ---\n" << rig.appLog().toStdString();
        // Right away, with the result still in the pill, the keys go on to
        // the window.
        press({{}, letterX});
        lastLook = -1000;
        EXPECT_TRUE(DesktopRig::waitFor(
            [&] { return look().value(QStringLiteral("text")).toString().endsWith(QLatin1Char('x')); }, 3s))
            << "field: " << targetState().value(QStringLiteral("text")).toString().toStdString();
        EXPECT_TRUE(lostAt.isEmpty()) << "the target was not active in " << lostAt.size() << " of " << looks
                                      << " looks, from " << lostAt.value(0) << " s to " << lostAt.value(lostAt.size() - 1)
                                      << " s after the key went down";
    }
    QDBusConnection::disconnectFromBus(connectionName);
}
