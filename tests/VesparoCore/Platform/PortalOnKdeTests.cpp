// The portal clients against a real desktop portal: KDE Plasma's, headless
// (see KdeDesktopSession). The shortcut is bound through the portal's
// global shortcuts and its keys pressed through the portal's remote keyboard,
// so both answer as a desktop does, not as the fake portal says they do; the
// paste chord lands in a window on the compositor.
#include "FakeDesktopPortal.h"
#include "FrozenProcess.h"
#include "KdeDesktopSession.h"

#include "TestConfig.h"

#include "Integration/DesktopShortcutFeed.h"
#include "Integration/ShortcutConfiguration.h"
#include "Platform/InMemoryPreferencesStore.h"
#include "Platform/Portal/DesktopPortals.h"
#include "Platform/Portal/PortalGlobalShortcuts.h"
#include "Platform/Portal/PortalRegistry.h"
#include "Platform/Portal/PortalRemoteKeyboard.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;
using ShortcutsState = PortalGlobalShortcuts::State;
using KeyboardState = PortalRemoteKeyboard::State;
using ChordResult = PortalRemoteKeyboard::ChordResult;
using Chord = PortalRemoteKeyboard::Chord;

// X key symbols.
constexpr int controlLeft = 0xffe3;
constexpr int altLeft = 0xffe9;
constexpr int altRight = 0xffea;
constexpr int shiftLeft = 0xffe1;
constexpr int space = 0x20;
constexpr int tab = 0xff09;
constexpr int f8 = 0xffc5;

// What the app binds with its default shortcuts.
QList<PortalGlobalShortcuts::Shortcut> appDefaults()
{
    return {{DesktopShortcutFeed::dictationId, QStringLiteral("Dictate"),
             DesktopShortcutFeed::preferredTrigger(ShortcutConfiguration::rightOption())},
            {QStringLiteral("translate"), QStringLiteral("Dictate and translate"),
             DesktopShortcutFeed::preferredTrigger(ShortcutConfiguration::rightOptionShift())},
            {QStringLiteral("cancel-take"), QStringLiteral("Cancel the take"), QString()}};
}

// The client's shortcut signals, in order.
struct Events {
    explicit Events(PortalGlobalShortcuts &shortcuts)
    {
        QObject::connect(&shortcuts, &PortalGlobalShortcuts::activated, &context,
                         [this](const QString &id) { lines << "down " + id; });
        QObject::connect(&shortcuts, &PortalGlobalShortcuts::deactivated, &context,
                         [this](const QString &id) { lines << "up " + id; });
    }
    QObject context;
    QStringList lines;
};

// A remote keyboard of the test's own on its own connection, as a person
// at the keyboard.
struct Keyboard {
    Keyboard(const QString &busAddress, const QString &name)
        : name(name), bus(QDBusConnection::connectToBus(busAddress, name)),
          keys(std::make_unique<PortalRemoteKeyboard>(bus, preferences))
    {
        keys->request();
        serveEventsUntil([&] { return keys->state() != KeyboardState::asking; }, 20s);
    }
    ~Keyboard()
    {
        keys.reset();
        bus = QDBusConnection(QStringLiteral("unconnected"));
        QDBusConnection::disconnectFromBus(name);
    }
    // Presses and lets go of the chord, then waits for the keys to be answered.
    bool press(const Chord &chord)
    {
        if (keys->postChord(chord) != PortalRemoteKeyboard::ChordResult::sent)
            return false;
        serveEventsUntil([] { return false; }, 300ms);
        return true;
    }
    QString name;
    InMemoryPreferencesStore preferences;
    QDBusConnection bus;
    std::unique_ptr<PortalRemoteKeyboard> keys;
};

// Ctrl+V as a window gets it (xkb key codes: Control_L 37, v 55): V while
// Ctrl is down; the releases, sent together, may come in either order.
void expectPaste(const QList<QByteArray> &keys)
{
    ASSERT_EQ(keys.size(), 4) << QByteArrayList(keys).join(", ").toStdString();
    EXPECT_EQ(keys.at(0), "press 37");
    EXPECT_EQ(keys.at(1), "press 55");
    EXPECT_EQ((QSet<QByteArray>{keys.at(2), keys.at(3)}), (QSet<QByteArray>{"release 55", "release 37"}));
}

TEST(PortalOnKde, OnlyTheChosenKeyFiresAndTheRemoteKeyboardPastesIntoTheFocusedWindow)
{
    SessionBus bus;
    KdeDesktopSession desktop(bus);
    if (!desktop.failure().isEmpty())
        QUILVO_SKIP_OR_FAIL_WITHOUT(desktop.failure());
    const QString connectionName = QStringLiteral("portal-on-kde-client");
    {
        QDBusConnection client = QDBusConnection::connectToBus(bus.address(), connectionName);
        ASSERT_TRUE(client.isConnected());
        // This portal predates the registry: it finds the application by other means.
        PortalRegistry registry(client, DesktopPortals::applicationId);
        registry.waitForAnswer();
        EXPECT_EQ(registry.state(), PortalRegistry::State::notOffered);

        PortalGlobalShortcuts shortcuts(client);
        Events events(shortcuts);
        shortcuts.bind(appDefaults());
        ASSERT_TRUE(serveEventsUntil([&] { return shortcuts.state() == ShortcutsState::bound; }, 20s))
            << "state " << int(shortcuts.state()) << "\n" << desktop.log().toStdString();
        EXPECT_EQ(shortcuts.boundIds().size(), 3);
        // The desktop reads the suggestion back as exactly that key.
        EXPECT_EQ(shortcuts.triggerDescription(DesktopShortcutFeed::dictationId), QStringLiteral("Ctrl+Alt+Space"));
        EXPECT_EQ(shortcuts.triggerDescription(QStringLiteral("translate")), QStringLiteral("Ctrl+Alt+Shift+Space"));
        EXPECT_TRUE(shortcuts.triggerDescription(QStringLiteral("cancel-take")).isEmpty()) << "no key given";
        EXPECT_FALSE(shortcuts.canConfigure()) << "the first version of the interface has no settings to open";

        Keyboard keyboard(bus.address(), QStringLiteral("portal-on-kde-keys"));
        ASSERT_EQ(keyboard.keys->state(), KeyboardState::granted) << desktop.log().toStdString();
        // The first version keeps no grant: nothing to keep.
        EXPECT_TRUE(keyboard.preferences.string(PortalRemoteKeyboard::restoreTokenKey).value_or(QString()).isEmpty());

        // Alt keys alone, and Alt+Tab, are anyone's: none of them fires.
        for (const Chord &chord : {Chord{{}, altLeft}, Chord{{}, altRight}, Chord{{altLeft}, tab},
                                   Chord{{controlLeft, altLeft}, tab}})
            ASSERT_TRUE(keyboard.press(chord));
        serveEventsUntil([&] { return !events.lines.isEmpty(); }, 1s);
        EXPECT_TRUE(events.lines.isEmpty()) << events.lines.join(", ").toStdString();

        ASSERT_TRUE(keyboard.press({{controlLeft, altLeft}, space}));
        ASSERT_TRUE(keyboard.press({{controlLeft, altLeft, shiftLeft}, space}));
        EXPECT_TRUE(serveEventsUntil([&] { return events.lines.size() == 4; }, 10s)) << desktop.log().toStdString();
        EXPECT_EQ(events.lines, (QStringList{"down dictation", "up dictation", "down translate", "up translate"}));

        // A window of another program has the focus: the paste reaches it
        // as Ctrl+V.
        DaemonProcess window;
        ASSERT_TRUE(window.start(QStringLiteral(QUILVO_TEST_BUILD_DIR "/test-bin/quilvo-test-key-window"), {},
                                 desktop.clientEnvironment()));
        ASSERT_EQ(window.readLine(10000).trimmed(), QByteArray("focus")) << window.errors().toStdString();
        ASSERT_EQ(keyboard.keys->postPaste(), PortalRemoteKeyboard::ChordResult::sent);
        // Every key was answered; the compositor passes them on meanwhile.
        QList<QByteArray> keys;
        serveEventsUntil(
            [&] {
                while (window.process()->canReadLine())
                    keys.append(window.process()->readLine().trimmed());
                return keys.size() >= 4;
            },
            5s);
        expectPaste(keys);
    }
    QDBusConnection::disconnectFromBus(connectionName);
}

// The portal stopped (swapped out, stalled) between the answer to Ctrl-down
// and V-down carries out nothing until it runs again, the paste key
// included. Stopped for less than the chord's bound, the chord is sent
// whole; for longer, it returns at its bound with the paste key sent,
// unconfirmed, and the portal pastes once it runs again. Either way V comes
// while Ctrl is down, and both come up right after, while the GUI thread is
// busy elsewhere, well within the desktop's key repeat delay; nothing stays
// down, and the next paste goes through. (On this portal, releases sent
// before their press was answered were carried out before it now and then,
// leaving V down and repeating; closing the session released nothing.)
TEST(PortalOnKde, AChordWhosePortalStopsMidwayPastesWhenItRunsAgainAndLeavesNoKeyDown)
{
    SessionBus bus;
    KdeDesktopSession desktop(bus);
    if (!desktop.failure().isEmpty())
        QUILVO_SKIP_OR_FAIL_WITHOUT(desktop.failure());
    Keyboard keyboard(bus.address(), QStringLiteral("portal-on-kde-stopped-keys"));
    ASSERT_EQ(keyboard.keys->state(), KeyboardState::granted) << desktop.log().toStdString();
    DaemonProcess window;
    ASSERT_TRUE(window.start(QStringLiteral(QUILVO_TEST_BUILD_DIR "/test-bin/quilvo-test-key-window"),
                             {QStringLiteral("--times")}, desktop.clientEnvironment()));
    ASSERT_EQ(window.readLine(10000).trimmed(), QByteArray("focus")) << window.errors().toStdString();
    // Key lines as "press 37" (Control_L) or "release 55" (v), with when they came.
    const auto nextKeys = [&](int count) {
        QList<std::pair<QByteArray, qint64>> keys;
        while (keys.size() < count) {
            const QByteArray line = window.readLine(5000).trimmed();
            if (line.isEmpty())
                break;
            const QList<QByteArray> parts = line.split('=');
            keys.append({parts.value(0).chopped(3), parts.value(1).toLongLong()});
        }
        return keys;
    };
    // What the desktop may take to pass a key on, loaded; its repeat delay is 600 ms.
    constexpr qint64 keyLatencyMs = 250;

    struct Case {
        const char *name;
        int stoppedForMs;
        ChordResult result;
    };
    const Case cases[] = {
        {"stopped for 300 ms", 300, ChordResult::sent},
        {"stopped for 900 ms", 900, ChordResult::sentUnconfirmed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<FrozenProcess> frozen;
        std::atomic<qint64> thawedAt = 0;
        std::thread thaw;
        int looks = 0;
        QElapsedTimer took;
        took.start();
        const ChordResult result = keyboard.keys->postChord(PortalRemoteKeyboard::pasteChord(), [&] {
            // Right before V-down: Ctrl-down was answered.
            if (++looks == 2) {
                frozen.emplace(desktop.portalProcessId());
                thaw = std::thread([&] {
                    QThread::msleep(c.stoppedForMs);
                    thawedAt = monotonicMs();
                    frozen.reset();
                });
            }
            return true;
        });
        EXPECT_EQ(result, c.result);
        EXPECT_LT(took.elapsed(), PortalRemoteKeyboard::chordTimeoutMs + 150);
        // Busy: no event served until the keys are in.
        thaw.join();
        const auto keys = nextKeys(4);
        ASSERT_EQ(keys.size(), 4) << desktop.log().toStdString();
        QList<QByteArray> names;
        for (const auto &key : keys)
            names.append(key.first);
        expectPaste(names);
        EXPECT_GE(keys.at(1).second, thawedAt.load()) << "V came once the portal ran again";
        for (qsizetype i = 1; i < keys.size(); ++i)
            EXPECT_LT(keys.at(i).second - thawedAt.load(), keyLatencyMs) << keys.at(i).first.toStdString();
        EXPECT_TRUE(serveEventsUntil([&] { return !keyboard.keys->isReleasing(); }));
    }
    ASSERT_EQ(keyboard.keys->postPaste(), ChordResult::sent);
    QList<QByteArray> keys;
    for (const auto &key : nextKeys(4))
        keys.append(key.first);
    expectPaste(keys);
}

// The shortcut is made again, with the user's key, after the portal or its
// backend restarted (Plasma's backend keeps the old session's path, and the
// portal of Debian 12 tells nobody its backend went), and after a new login
// (the compositor, which keeps the keys, and the portal start anew on the
// same configuration). The user's key here is F8, which the desktop took
// first; the app's own suggestion would be another.
TEST(PortalOnKde, TheUsersKeyFiresAgainAfterThePortalOrItsBackendRestartsAndAfterANewLogin)
{
    SessionBus bus;
    auto desktop = std::make_unique<KdeDesktopSession>(bus);
    if (!desktop->failure().isEmpty())
        QUILVO_SKIP_OR_FAIL_WITHOUT(desktop->failure());
    int connections = 0;
    QStringList connectionNames;
    const auto connect = [&] {
        connectionNames << QStringLiteral("portal-on-kde-restarts-%1").arg(++connections);
        return QDBusConnection::connectToBus(bus.address(), connectionNames.constLast());
    };
    const auto fires = [&](PortalGlobalShortcuts &shortcuts, Keyboard &keyboard) {
        Events events(shortcuts);
        if (!keyboard.press({{}, f8}))
            return false;
        return serveEventsUntil([&] { return events.lines == QStringList{"down dictation", "up dictation"}; }, 10s);
    };
    QList<PortalGlobalShortcuts::Shortcut> usersKey = appDefaults();
    usersKey[0].preferredTrigger = QStringLiteral("F8");
    {
        auto shortcuts = std::make_unique<PortalGlobalShortcuts>(connect(), connect);
        int losses = 0;
        QObject::connect(shortcuts.get(), &PortalGlobalShortcuts::lost, [&] { ++losses; });
        shortcuts->bind(usersKey);
        ASSERT_TRUE(serveEventsUntil([&] { return shortcuts->state() == ShortcutsState::bound; }, 20s))
            << desktop->log().toStdString();
        shortcuts->bind(appDefaults());
        ASSERT_TRUE(serveEventsUntil([&] { return shortcuts->state() != ShortcutsState::bound; }, 5s));
        ASSERT_TRUE(serveEventsUntil([&] { return shortcuts->state() == ShortcutsState::bound; }, 20s));
        EXPECT_EQ(shortcuts->triggerDescription(DesktopShortcutFeed::dictationId), QStringLiteral("F8"));
        auto keyboard = std::make_unique<Keyboard>(bus.address(), QStringLiteral("portal-on-kde-restart-keys"));
        ASSERT_TRUE(fires(*shortcuts, *keyboard));

        struct Restart {
            const char *name;
            std::function<bool()> restart;
        };
        const Restart restarts[] = {
            {"the portal restarted", [&] { return desktop->restartPortal(); }},
            {"its backend restarted", [&] { return desktop->restartBackend(); }},
        };
        for (const Restart &r : restarts) {
            SCOPED_TRACE(r.name);
            const int lossesBefore = losses;
            ASSERT_TRUE(r.restart()) << desktop->log().toStdString();
            ASSERT_TRUE(serveEventsUntil([&] { return losses > lossesBefore; }, 5s));
            // Within seconds, with no restart of the client.
            EXPECT_TRUE(serveEventsUntil([&] { return shortcuts->state() == ShortcutsState::bound; }, 10s))
                << "state " << int(shortcuts->state()) << "\n" << desktop->log().toStdString();
            EXPECT_EQ(shortcuts->triggerDescription(DesktopShortcutFeed::dictationId), QStringLiteral("F8"));
            // The remote keyboard's session went with the old portal.
            keyboard = std::make_unique<Keyboard>(bus.address(), QStringLiteral("portal-on-kde-restart-keys-%1")
                                                                      .arg(lossesBefore));
            EXPECT_TRUE(fires(*shortcuts, *keyboard)) << desktop->log().toStdString();
        }
        keyboard.reset();
        shortcuts.reset();
    }

    // A new login: everything of the desktop ends and starts again.
    desktop.reset();
    desktop = std::make_unique<KdeDesktopSession>(bus);
    ASSERT_TRUE(desktop->failure().isEmpty()) << desktop->failure().toStdString();
    {
        PortalGlobalShortcuts shortcuts(connect(), connect);
        shortcuts.bind(appDefaults());
        ASSERT_TRUE(serveEventsUntil([&] { return shortcuts.state() == ShortcutsState::bound; }, 20s))
            << desktop->log().toStdString();
        EXPECT_EQ(shortcuts.triggerDescription(DesktopShortcutFeed::dictationId), QStringLiteral("F8"))
            << "read back from what the desktop stored";
        Keyboard keyboard(bus.address(), QStringLiteral("portal-on-kde-login-keys"));
        EXPECT_TRUE(fires(shortcuts, keyboard)) << desktop->log().toStdString();
    }
    for (const QString &name : std::as_const(connectionNames))
        QDBusConnection::disconnectFromBus(name);
}

} // namespace
