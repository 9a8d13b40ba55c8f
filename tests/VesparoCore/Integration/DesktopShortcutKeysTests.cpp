// The keys the desktop runs the shortcuts on, against a fake portal.
#include "FakeDesktopPortal.h"

#include "Integration/DesktopShortcutKeys.h"
#include "Platform/InMemoryPreferencesStore.h"
#include "Platform/Portal/PortalGlobalShortcuts.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

const QList<PortalGlobalShortcuts::Shortcut> wanted{
    {QStringLiteral("dictation"), QStringLiteral("Dictate"), QStringLiteral("CTRL+ALT+space")},
    {QStringLiteral("translate"), QStringLiteral("Translate"), QStringLiteral("CTRL+ALT+SHIFT+space")}};

TEST(DesktopShortcutKeys, TheDesktopsKeyIsToldOncePerKeyWithWhereToChangeIt)
{
    for (const uint version : {1u, 2u}) {
        SCOPED_TRACE(version);
        PortalTestBus rig({QStringLiteral("--shortcuts-version"), QString::number(version)});
        QUILVO_REQUIRE_PORTAL_BUS(rig);
        PortalGlobalShortcuts shortcuts(rig.client);
        DesktopShortcutKeys keys(&shortcuts);
        InMemoryPreferencesStore preferences;
        EXPECT_FALSE(keys.ownsKeys());
        EXPECT_FALSE(keys.takeAnnouncement(preferences)) << "nothing bound: nothing to tell";

        shortcuts.bind(wanted);
        ASSERT_TRUE(serveEventsUntil([&] { return keys.ownsKeys(); }));
        ASSERT_TRUE(rig.portal->command("change dictation=Ctrl+Alt+Space"));
        ASSERT_TRUE(serveEventsUntil([&] { return keys.dictationKey() == QStringLiteral("Ctrl+Alt+Space"); }));
        serveEventsUntil([&] { return keys.canOpenSettings(); }, version == 2 ? 5s : 200ms);
        EXPECT_EQ(keys.canOpenSettings(), version == 2);

        const std::optional<QString> told = keys.takeAnnouncement(preferences);
        ASSERT_TRUE(told);
        EXPECT_TRUE(told->startsWith(QStringLiteral("Dictate with Ctrl+Alt+Space. "))) << told->toStdString();
        EXPECT_EQ(told->contains(QStringLiteral("listed under Quilvo")), version == 1) << told->toStdString();
        EXPECT_FALSE(keys.takeAnnouncement(preferences)) << "told once";
        // The user set another key in the desktop's settings: that one is told.
        ASSERT_TRUE(rig.portal->command("change dictation=F9"));
        ASSERT_TRUE(serveEventsUntil([&] { return keys.dictationKey() == QStringLiteral("F9"); }));
        EXPECT_TRUE(keys.takeAnnouncement(preferences));

        keys.openSettings();
        if (version == 2) {
            EXPECT_TRUE(rig.portal->waitForLine(QStringLiteral("configure ")).has_value());
        }
        // A key the desktop dropped is not one to dictate with.
        ASSERT_TRUE(rig.portal->command("change dictation="));
        ASSERT_TRUE(serveEventsUntil([&] { return keys.dictationKey().isEmpty(); }));
        EXPECT_EQ(keys.dictationTitle(), QStringLiteral("No key set in your desktop"));
        EXPECT_FALSE(keys.takeAnnouncement(preferences));
    }
}

} // namespace
