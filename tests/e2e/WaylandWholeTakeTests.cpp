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
#include "Platform/Wayland/KWinActiveWindow.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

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
// The key the app suggests to Plasma for dictation.
const PortalRemoteKeyboard::Chord shortcutChord{{0xffe3, 0xffe9}, 0x20}; // Ctrl+Alt+Space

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
    if (const QString why = whyNoPortalTake(); !why.isEmpty())
        QUILVO_SKIP_OR_FAIL_WITHOUT(why);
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
    // Ctrl+V by key symbol, whatever the layout, in order; the fake portal's
    // log of the last key may reach the test a moment after the text.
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
    if (const QString why = whyNoPortalTake(); !why.isEmpty())
        QUILVO_SKIP_OR_FAIL_WITHOUT(why);
    KdeDesktopSession plasma(rig.busAddress(), rig.environment());
    if (!plasma.failure().isEmpty())
        QUILVO_SKIP_OR_FAIL_WITHOUT(plasma.failure());
    const QProcessEnvironment wayland = plasma.clientEnvironment();
    // The window in front, as KWin reports it.
    const QString watcherName = QStringLiteral("plasma-whole-take-focus-watch");
    QDBusConnection watcherBus = QDBusConnection::connectToBus(rig.busAddress(), watcherName);
    auto kwin = std::make_unique<KWinActiveWindow>(watcherBus);
    kwin->start();
    const auto inFront = [&](qint64 pid) { return kwin->active() && kwin->active()->pid == pid; };

    rig.writePreferences({{QStringLiteral("dictationActivationMode"), DesktopRig::string(QStringLiteral("toggle"))},
                          {QStringLiteral("playAudioCues"), DesktopRig::boolean(false)}});
    for (const char *name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP"})
        rig.setAppVariable(QLatin1String(name), wayland.value(QLatin1String(name)));
    ASSERT_TRUE(rig.startApp()) << rig.appLog().toStdString();
    // The app's main window opens at the launch; on a busy machine it can
    // come to the front after a window opened next, which then is not the
    // one the keys below switch back to.
    ASSERT_TRUE(DesktopRig::waitFor([&] { return inFront(rig.appProcessId()); }, 30s))
        << "the app's main window did not open\n" << rig.appLog().toStdString();

    // A GTK window on the compositor, which focuses it as it opens.
    QProcessEnvironment gtk = wayland;
    gtk.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
    DaemonProcess target;
    ASSERT_TRUE(target.start(findProgram(QStringLiteral("python3"), {QStringLiteral("/usr/bin/python3")}),
                             {QStringLiteral(QUILVO_TEST_SOURCE_DIR "/tests/tools/gtk_text_window.py")}, gtk, {},
                             true));
    ASSERT_TRUE(target.readLine(15000).contains("\"ready\":true")) << target.errors().toStdString();
    ASSERT_TRUE(DesktopRig::waitFor([&] { return inFront(target.process()->processId()); }, 15s))
        << "the GTK window did not come to the front";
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
            EXPECT_EQ(keys.postChord(chord), PortalRemoteKeyboard::ChordResult::sent);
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
    kwin.reset();
    QDBusConnection::disconnectFromBus(watcherName);
}

// The desktop's portal restarts on Plasma (an update, a crash) while another
// program holds a remote-control session of its own, as a user's remote
// desktop or automation tool does: that program ends its session, the portal
// ends and the bus starts it again when it is next called, the program opens
// a new session and the app binds its shortcut again. The app's main window
// is open behind the editor (and came to the front once before, when an
// editor closed): the editor keeps the focus all along, as KWin reports it,
// and the first take after the restart goes into it.
TEST(WaylandWholeTake, OnPlasmaTheWindowInFrontKeepsTheFocusThroughAPortalRestartAndGetsTheFirstTakeAfterIt)
{
    DesktopRig rig;
    QUILVO_REQUIRE_DESKTOP(rig);
    if (const QString why = whyNoPortalTake({QStringLiteral("kwrite"), QStringLiteral("mousepad")}); !why.isEmpty())
        QUILVO_SKIP_OR_FAIL_WITHOUT(why);
    KdeDesktopSession plasma(rig.busAddress(), rig.environment());
    if (!plasma.failure().isEmpty())
        QUILVO_SKIP_OR_FAIL_WITHOUT(plasma.failure());
    QProcessEnvironment wayland = plasma.clientEnvironment();
    wayland.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    wayland.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));

    // Every window KWin activates, in order, as the app itself learns it.
    const QString watcherName = QStringLiteral("plasma-restart-focus-watch");
    QDBusConnection watcherBus = QDBusConnection::connectToBus(rig.busAddress(), watcherName);
    auto kwin = std::make_unique<KWinActiveWindow>(watcherBus);
    QElapsedTimer clock;
    clock.start();
    QStringList activations;
    QObject::connect(kwin.get(), &KWinActiveWindow::activated, kwin.get(),
                     [&](const std::optional<KWinActiveWindow::Window> &window) {
                         activations << QStringLiteral("%1 s: %2").arg(clock.elapsed() / 1000.0).arg(
                             window ? QStringLiteral("%1 (%2)").arg(window->resourceClass).arg(window->pid)
                                    : QStringLiteral("none"));
                     });
    kwin->start();
    const auto inFront = [&](qint64 pid) { return kwin->active() && kwin->active()->pid == pid; };

    rig.writePreferences({{QStringLiteral("dictationActivationMode"), DesktopRig::string(QStringLiteral("toggle"))},
                          {QStringLiteral("playAudioCues"), DesktopRig::boolean(false)}});
    for (const char *name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP"})
        rig.setAppVariable(QLatin1String(name), wayland.value(QLatin1String(name)));
    ASSERT_TRUE(rig.startApp()) << rig.appLog().toStdString();
    ASSERT_TRUE(DesktopRig::waitFor([&] { return inFront(rig.appProcessId()); }, 30s))
        << "the app's main window did not open\n" << activations.join(QLatin1Char('\n')).toStdString();

    QTemporaryDir folder;
    const auto focusedText = [&](qint64 pid) -> std::optional<QString> {
        for (const QJsonValue &value : rig.elementsOf(pid).value_or(QJsonArray())) {
            const QJsonObject element = value.toObject();
            if (element.value(QStringLiteral("role")).toString() == QLatin1String("text")
                && element.value(QStringLiteral("focused")).toBool())
                return element.value(QStringLiteral("text")).toString();
        }
        return std::nullopt;
    };
    // An editor opened and closed: KWin gives the focus back to the app's
    // window, which is next in its focus chain from then on.
    {
        const QString notes = folder.filePath(QStringLiteral("notes.txt"));
        QFile(notes).open(QIODevice::WriteOnly);
        DaemonProcess kwrite;
        ASSERT_TRUE(kwrite.start(QStringLiteral("kwrite"), {notes}, wayland));
        ASSERT_TRUE(DesktopRig::waitFor([&] { return focusedText(kwrite.process()->processId()).has_value(); }, 60s))
            << "KWrite shows no field with the focus\n" << kwrite.errors().toStdString();
        kwrite.stop();
    }
    QProcessEnvironment gtk = wayland;
    gtk.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
    const QString document = folder.filePath(QStringLiteral("document.txt"));
    QFile(document).open(QIODevice::WriteOnly);
    DaemonProcess mousepad;
    ASSERT_TRUE(mousepad.start(QStringLiteral("mousepad"), {QStringLiteral("--disable-server"), document}, gtk));
    const qint64 editor = mousepad.process()->processId();
    ASSERT_TRUE(DesktopRig::waitFor([&] { return inFront(editor) && focusedText(editor).has_value(); }, 60s))
        << "Mousepad did not take the focus\n" << activations.join(QLatin1Char('\n')).toStdString()
        << mousepad.errors().toStdString();
    const qsizetype editorActivated = activations.size();

    static const QRegularExpression phrase(QStringLiteral("^Hello world[.!]?$"));
    const QString presserName = QStringLiteral("plasma-restart-key-presser");
    {
        QDBusConnection presser = QDBusConnection::connectToBus(rig.busAddress(), presserName);
        ASSERT_TRUE(DesktopRig::waitFor([&] { return plasmaHasTheShortcuts(presser); }, 20s))
            << "the app bound nothing\n" << rig.appLog().toStdString() << plasma.log().toStdString();
        InMemoryPreferencesStore preferences;
        const auto take = [&](PortalRemoteKeyboard &keys) {
            const int delivered = int(rig.appLog().count("take timing: delivered"));
            EXPECT_EQ(keys.postChord(shortcutChord), PortalRemoteKeyboard::ChordResult::sent);
            rig.play(DesktopRig::silence(0.6) + DesktopRig::speech(QStringLiteral("Hello world.")) + DesktopRig::silence(0.5));
            EXPECT_TRUE(rig.waitUntilPlayed(30s));
            EXPECT_EQ(keys.postChord(shortcutChord), PortalRemoteKeyboard::ChordResult::sent);
            return DesktopRig::waitFor([&] { return int(rig.appLog().count("take timing: delivered")) > delivered; },
                                       recognitionTime);
        };

        auto keys = std::make_unique<PortalRemoteKeyboard>(presser, preferences);
        keys->request();
        ASSERT_TRUE(DesktopRig::waitFor([&] { return keys->isGranted(); }, 20s)) << plasma.log().toStdString();
        ASSERT_TRUE(take(*keys)) << rig.appLog().toStdString();
        ASSERT_TRUE(DesktopRig::waitFor(
            [&] { return phrase.match(focusedText(editor).value_or(QString()).trimmed()).hasMatch(); }, 10s))
            << "Mousepad holds: " << focusedText(editor).value_or(QString()).toStdString() << "\n"
            << rig.appLog().toStdString();
        const QString before = focusedText(editor).value_or(QString());

        // The presser ends its session, then the portal ends; whoever calls
        // it next starts it again.
        keys.reset();
        const auto presserHasSession = [&] {
            QString caller = presser.baseService().mid(1);
            QDBusMessage call = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.portal.Desktop"),
                QStringLiteral("/org/freedesktop/portal/desktop/session/") + caller.replace(QLatin1Char('.'), QLatin1Char('_')),
                QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
            const QDBusMessage reply = presser.call(call, QDBus::Block, 1000);
            return reply.type() == QDBusMessage::ReplyMessage
                && reply.arguments().value(0).toString().contains(QLatin1String("<node name="));
        };
        ASSERT_TRUE(DesktopRig::waitFor([&] { return !presserHasSession(); }, 5s));
        ASSERT_TRUE(plasma.restartPortalOnDemand()) << plasma.log().toStdString();
        keys = std::make_unique<PortalRemoteKeyboard>(presser, preferences);
        keys->request();
        ASSERT_TRUE(DesktopRig::waitFor([&] { return keys->isGranted(); }, 20s)) << plasma.log().toStdString();
        ASSERT_TRUE(DesktopRig::waitFor(
            [&] { return plasma.portalHasSession(PortalGlobalShortcuts::sessionToken); }, 15s))
            << "the app made no new session\n" << rig.appLog().toStdString() << plasma.log().toStdString();

        // What the user sees: the window in front is the editor, and KWin
        // activated nothing else since it took the focus.
        EXPECT_TRUE(DesktopRig::waitFor([&] { return inFront(editor); }, 15s));
        EXPECT_EQ(activations.size(), editorActivated)
            << "KWin's activations (Mousepad is " << editor << ", the app " << rig.appProcessId() << "):\n"
            << activations.join(QLatin1Char('\n')).toStdString();

        ASSERT_TRUE(take(*keys)) << rig.appLog().toStdString();
        const auto added = [&] {
            const QString text = focusedText(editor).value_or(QString());
            return text.startsWith(before) ? text.mid(before.size()).trimmed() : text;
        };
        EXPECT_TRUE(DesktopRig::waitFor([&] { return phrase.match(added()).hasMatch(); }, 10s))
            << "Mousepad holds: " << focusedText(editor).value_or(QString()).toStdString() << "\n"
            << activations.join(QLatin1Char('\n')).toStdString() << "\n"
            << rig.appLog().toStdString() << plasma.log().toStdString();
    }
    QDBusConnection::disconnectFromBus(presserName);
    kwin.reset();
    QDBusConnection::disconnectFromBus(watcherName);
}
