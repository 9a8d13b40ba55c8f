// The portal clients against a real desktop portal: KDE Plasma's, headless
// (see KdeDesktopSession). The shortcut is bound through the portal's
// global shortcuts and its key pressed through the portal's remote keyboard,
// so both answer as a desktop does, not as the fake portal says they do; the
// paste chord lands in a window on the compositor.
#include "FakeDesktopPortal.h"
#include "KdeDesktopSession.h"

#include "TestConfig.h"

#include "Platform/InMemoryPreferencesStore.h"
#include "Platform/Portal/DesktopPortals.h"
#include "Platform/Portal/PortalGlobalShortcuts.h"
#include "Platform/Portal/PortalRegistry.h"
#include "Platform/Portal/PortalRemoteKeyboard.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using ShortcutsState = PortalGlobalShortcuts::State;
using KeyboardState = PortalRemoteKeyboard::State;

constexpr int rightAltKeysym = 0xffea;

TEST(PortalOnKde, TheShortcutFiresWhenItsKeyIsPressedThroughTheRemoteKeyboardWhichPastesIntoTheFocusedWindow)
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
        QStringList events;
        QObject::connect(&shortcuts, &PortalGlobalShortcuts::activated, [&](const QString &id) { events << "down " + id; });
        QObject::connect(&shortcuts, &PortalGlobalShortcuts::deactivated, [&](const QString &id) { events << "up " + id; });
        // The app's default: Right Alt alone, which this desktop takes.
        shortcuts.bind({{QStringLiteral("dictation"), QStringLiteral("Dictate"), QStringLiteral("Alt_R")},
                        {QStringLiteral("cancel-take"), QStringLiteral("Cancel the take"), QString()}});
        ASSERT_TRUE(serveEventsUntil([&] { return shortcuts.state() == ShortcutsState::bound; }, 20s))
            << "state " << int(shortcuts.state()) << "\n" << desktop.log().toStdString();
        EXPECT_EQ(shortcuts.boundIds().size(), 2);
        EXPECT_FALSE(shortcuts.triggerDescription(QStringLiteral("dictation")).isEmpty());
        EXPECT_TRUE(shortcuts.triggerDescription(QStringLiteral("cancel-take")).isEmpty()) << "no key given";

        InMemoryPreferencesStore preferences;
        PortalRemoteKeyboard keyboard(client, preferences);
        keyboard.request();
        ASSERT_TRUE(serveEventsUntil([&] { return keyboard.state() != KeyboardState::asking; }, 20s));
        ASSERT_EQ(keyboard.state(), KeyboardState::granted) << desktop.log().toStdString();
        // The first version keeps no grant: nothing to keep.
        EXPECT_TRUE(preferences.string(PortalRemoteKeyboard::restoreTokenKey).value_or(QString()).isEmpty());

        ASSERT_TRUE(keyboard.postChord({{}, rightAltKeysym}));
        EXPECT_TRUE(serveEventsUntil([&] { return events.size() == 2; }, 10s)) << desktop.log().toStdString();
        EXPECT_EQ(events, (QStringList{"down dictation", "up dictation"}));

        // Another suggestion needs a session of its own, under the same token.
        shortcuts.bind({{QStringLiteral("dictation"), QStringLiteral("Dictate"), QStringLiteral("F8")}});
        ASSERT_TRUE(serveEventsUntil([&] { return shortcuts.state() != ShortcutsState::bound; }, 5s));
        ASSERT_TRUE(serveEventsUntil([&] { return shortcuts.state() != ShortcutsState::asking; }, 20s));
        EXPECT_EQ(shortcuts.state(), ShortcutsState::bound) << desktop.log().toStdString();
        // The desktop keeps the key it filed under the token.
        ASSERT_TRUE(keyboard.postChord({{}, rightAltKeysym}));
        EXPECT_TRUE(serveEventsUntil([&] { return events.size() == 4; }, 10s)) << desktop.log().toStdString();

        // A window of another program has the focus: the paste reaches it
        // as Ctrl+V (xkb key codes: Control_L 37, v 55).
        DaemonProcess window;
        ASSERT_TRUE(window.start(QStringLiteral(QUILVO_TEST_BUILD_DIR "/test-bin/quilvo-test-key-window"), {},
                                 desktop.clientEnvironment()));
        ASSERT_EQ(window.readLine(10000).trimmed(), QByteArray("focus")) << window.errors().toStdString();
        ASSERT_TRUE(keyboard.postPaste());
        // Served meanwhile: the keys go out one by one as the portal answers.
        QList<QByteArray> keys;
        serveEventsUntil(
            [&] {
                while (window.process()->canReadLine())
                    keys.append(window.process()->readLine().trimmed());
                return keys.size() >= 4;
            },
            5s);
        EXPECT_EQ(keys, (QList<QByteArray>{"press 37", "press 55", "release 55", "release 37"}));
    }
    QDBusConnection::disconnectFromBus(connectionName);
}

} // namespace
