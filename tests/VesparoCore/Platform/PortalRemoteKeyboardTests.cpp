// Paste keys through the portal's remote keyboard, against a fake portal on
// a private bus: the grant, its restore token, refusals and a portal that
// goes away.
#include "FakeDesktopPortal.h"

#include "Platform/InMemoryPreferencesStore.h"
#include "Platform/Portal/PortalPasteKeys.h"
#include "Platform/Portal/PortalRemoteKeyboard.h"

#include <gtest/gtest.h>

namespace {

using KeyboardState = PortalRemoteKeyboard::State;

const QStringList pasteChord{QStringLiteral("key 29 1"), QStringLiteral("key 47 1"), QStringLiteral("key 47 0"),
                             QStringLiteral("key 29 0")};

QString keptToken(const InMemoryPreferencesStore &preferences)
{
    return preferences.string(PortalRemoteKeyboard::restoreTokenKey).value_or(QString());
}

bool settlesIn(const PortalRemoteKeyboard &keyboard, KeyboardState state)
{
    return serveEventsUntil([&] { return keyboard.state() == state; });
}

TEST(PortalRemoteKeyboard, AskedOnceAKeyboardOnlySessionPastesAndKeepsItsToken)
{
    PortalTestBus rig;
    QUILVO_REQUIRE_PORTAL_BUS(rig);
    InMemoryPreferencesStore preferences;
    PortalRemoteKeyboard keyboard(rig.client, preferences);
    EXPECT_FALSE(keyboard.postPaste()) << "nothing is sent before the grant";

    keyboard.request();
    ASSERT_TRUE(settlesIn(keyboard, KeyboardState::granted));
    EXPECT_EQ(rig.portal->linesStartingWith(QStringLiteral("select ")),
              QStringList{QStringLiteral("select types=1 persist=2 token=-")});
    EXPECT_EQ(rig.portal->linesStartingWith(QStringLiteral("dialog")).size(), 1);
    EXPECT_EQ(keptToken(preferences), QStringLiteral("token-1"));

    ASSERT_TRUE(keyboard.postPaste());
    ASSERT_TRUE(serveEventsUntil([&] { return rig.portal->linesStartingWith(QStringLiteral("key ")).size() == 4; }));
    EXPECT_EQ(rig.portal->linesStartingWith(QStringLiteral("key ")), pasteChord);
}

TEST(PortalRemoteKeyboard, AKeptTokenRestoresTheGrantWithoutADialogAndIsReplaced)
{
    PortalTestBus rig({QStringLiteral("--token"), QStringLiteral("saved-7")});
    QUILVO_REQUIRE_PORTAL_BUS(rig);
    InMemoryPreferencesStore preferences;
    preferences.seed(PortalRemoteKeyboard::restoreTokenKey, PreferenceValue(QStringLiteral("saved-7")));
    PortalRemoteKeyboard keyboard(rig.client, preferences);

    keyboard.restore();
    ASSERT_TRUE(settlesIn(keyboard, KeyboardState::granted));
    EXPECT_EQ(rig.portal->linesStartingWith(QStringLiteral("select ")),
              QStringList{QStringLiteral("select types=1 persist=2 token=saved-7")});
    EXPECT_TRUE(rig.portal->linesStartingWith(QStringLiteral("dialog")).isEmpty());
    // Spent: the next start must offer the new one.
    EXPECT_EQ(keptToken(preferences), QStringLiteral("token-1"));
}

TEST(PortalRemoteKeyboard, RestoringWithoutATokenAsksNothing)
{
    PortalTestBus rig;
    QUILVO_REQUIRE_PORTAL_BUS(rig);
    InMemoryPreferencesStore preferences;
    PortalRemoteKeyboard keyboard(rig.client, preferences);
    keyboard.restore();
    serveEventsUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(keyboard.state(), KeyboardState::notAsked);
    EXPECT_TRUE(rig.portal->lines().isEmpty());
}

TEST(PortalRemoteKeyboard, ARefusalIsKeptAndThePasteBackendDoesNotAskAgain)
{
    PortalTestBus rig({QStringLiteral("--decline-remote")});
    QUILVO_REQUIRE_PORTAL_BUS(rig);
    InMemoryPreferencesStore preferences;
    // A token the desktop no longer honours: it asks, and the user refuses.
    preferences.seed(PortalRemoteKeyboard::restoreTokenKey, PreferenceValue(QStringLiteral("stale")));
    PortalRemoteKeyboard keyboard(rig.client, preferences);
    PortalPasteKeys paste([&] { return &keyboard; });

    EXPECT_FALSE(paste.postPaste()) << "the first paste asks, and fails";
    ASSERT_TRUE(settlesIn(keyboard, KeyboardState::declined));
    EXPECT_TRUE(keptToken(preferences).isEmpty());
    EXPECT_TRUE(preferences.boolean(PortalRemoteKeyboard::declinedKey));

    PortalRemoteKeyboard nextRun(rig.client, preferences);
    PortalPasteKeys nextPaste([&] { return &nextRun; });
    EXPECT_TRUE(nextRun.hasDeclined());
    EXPECT_FALSE(nextPaste.postPaste());
    serveEventsUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(rig.portal->linesStartingWith(QStringLiteral("select ")).size(), 1) << "asked only once";

    // Asking on purpose (the permission centre) still asks.
    nextRun.request();
    EXPECT_TRUE(rig.portal->waitForLine(QStringLiteral("select ")).has_value());
}

TEST(PortalRemoteKeyboard, WithoutARemoteDesktopNothingIsSent)
{
    PortalTestBus rig({QStringLiteral("--no-remote")});
    QUILVO_REQUIRE_PORTAL_BUS(rig);
    InMemoryPreferencesStore preferences;
    PortalRemoteKeyboard keyboard(rig.client, preferences);
    PortalPasteKeys paste([&] { return &keyboard; });
    EXPECT_FALSE(paste.postPaste());
    ASSERT_TRUE(settlesIn(keyboard, KeyboardState::unavailable));
    EXPECT_FALSE(paste.postPaste());
    EXPECT_FALSE(preferences.boolean(PortalRemoteKeyboard::declinedKey)) << "nobody refused anything";
}

TEST(PortalRemoteKeyboard, APortalThatComesBackRestoresTheGrantFromTheNewToken)
{
    PortalTestBus rig;
    QUILVO_REQUIRE_PORTAL_BUS(rig);
    InMemoryPreferencesStore preferences;
    PortalRemoteKeyboard keyboard(rig.client, preferences);
    keyboard.request();
    ASSERT_TRUE(settlesIn(keyboard, KeyboardState::granted));

    ASSERT_TRUE(rig.portal->command("vanish"));
    ASSERT_TRUE(settlesIn(keyboard, KeyboardState::unavailable));
    EXPECT_FALSE(keyboard.postPaste());

    ASSERT_TRUE(rig.portal->command("return"));
    ASSERT_TRUE(settlesIn(keyboard, KeyboardState::granted));
    EXPECT_EQ(rig.portal->linesStartingWith(QStringLiteral("select ")).last(),
              QStringLiteral("select types=1 persist=2 token=token-1"));
    EXPECT_EQ(rig.portal->linesStartingWith(QStringLiteral("dialog")).size(), 1) << "no second dialog";
    EXPECT_EQ(keptToken(preferences), QStringLiteral("token-2"));
}

} // namespace
