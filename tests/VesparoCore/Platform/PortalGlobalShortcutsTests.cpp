// The desktop's global shortcuts through the portal, against a fake portal
// on a private bus.
#include "FakeDesktopPortal.h"

#include "Platform/Portal/DesktopPortals.h"
#include "Platform/Portal/PortalGlobalShortcuts.h"
#include "Platform/Portal/PortalRegistry.h"

#include <gtest/gtest.h>

namespace {

using ShortcutsState = PortalGlobalShortcuts::State;
using Shortcut = PortalGlobalShortcuts::Shortcut;

const QList<Shortcut> defaults{
    {QStringLiteral("dictation"), QStringLiteral("Dictate"), QStringLiteral("CTRL+ALT+space")},
    {QStringLiteral("translate"), QStringLiteral("Translate"), QStringLiteral("CTRL+ALT+SHIFT+space")}};

// The client's signals in the order they came.
struct Recorder {
    explicit Recorder(PortalGlobalShortcuts &shortcuts)
    {
        QObject::connect(&shortcuts, &PortalGlobalShortcuts::activated, &context,
                         [this](const QString &id) { events.append(QStringLiteral("down ") + id); });
        QObject::connect(&shortcuts, &PortalGlobalShortcuts::deactivated, &context,
                         [this](const QString &id) { events.append(QStringLiteral("up ") + id); });
        QObject::connect(&shortcuts, &PortalGlobalShortcuts::lost, &context,
                         [this] { events.append(QStringLiteral("lost")); });
    }
    QObject context;
    QStringList events;
};

bool settlesIn(const PortalGlobalShortcuts &shortcuts, ShortcutsState state)
{
    return serveEventsUntil([&] { return shortcuts.state() == state; });
}

TEST(PortalGlobalShortcuts, BindsEachShortcutWithItsSuggestedKeyAndReportsPressAndReleaseInOrder)
{
    PortalTestBus rig;
    QUILVO_REQUIRE_PORTAL_BUS(rig);
    PortalGlobalShortcuts shortcuts(rig.client);
    Recorder recorder(shortcuts);

    shortcuts.bind(defaults);
    EXPECT_EQ(shortcuts.state(), ShortcutsState::asking);
    ASSERT_TRUE(settlesIn(shortcuts, ShortcutsState::bound));
    // Always the same session token: desktops file the user's keys under it.
    EXPECT_EQ(rig.portal->linesStartingWith(QStringLiteral("session ")),
              QStringList{QStringLiteral("session shortcuts ") + PortalGlobalShortcuts::sessionToken});
    EXPECT_EQ(rig.portal->linesStartingWith(QStringLiteral("bind ")),
              QStringList{QStringLiteral("bind dictation=CTRL+ALT+space;translate=CTRL+ALT+SHIFT+space")});
    EXPECT_EQ(shortcuts.boundIds(), (QStringList{QStringLiteral("dictation"), QStringLiteral("translate")}));

    for (const char *command : {"activate dictation", "deactivate dictation", "activate translate",
                                "activate dictation", "deactivate dictation", "deactivate translate"})
        ASSERT_TRUE(rig.portal->command(command));
    ASSERT_TRUE(serveEventsUntil([&] { return recorder.events.size() == 6; })) << recorder.events.join(", ").toStdString();
    EXPECT_EQ(recorder.events, (QStringList{"down dictation", "up dictation", "down translate", "down dictation",
                                            "up dictation", "up translate"}));
}

TEST(PortalGlobalShortcuts, AsksOncePerListAndANewListReplacesTheSession)
{
    PortalTestBus rig;
    QUILVO_REQUIRE_PORTAL_BUS(rig);
    PortalGlobalShortcuts shortcuts(rig.client);
    shortcuts.bind(defaults);
    ASSERT_TRUE(settlesIn(shortcuts, ShortcutsState::bound));

    // A monitor restart binds the same list: the desktop is not asked again.
    shortcuts.bind(defaults);
    serveEventsUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(rig.portal->linesStartingWith(QStringLiteral("bind ")).size(), 1);
    EXPECT_EQ(shortcuts.state(), ShortcutsState::bound);

    // A session binds once, so another key needs a session of its own.
    QList<Shortcut> changed = defaults;
    changed[0].preferredTrigger = QStringLiteral("F5");
    shortcuts.bind(changed);
    ASSERT_TRUE(rig.portal->waitForLine(QStringLiteral("closed ")));
    ASSERT_TRUE(rig.portal->waitForLine(QStringLiteral("bind dictation=F5;")));
    EXPECT_TRUE(settlesIn(shortcuts, ShortcutsState::bound));
    // The same token again, asked for only once the old session was gone.
    EXPECT_EQ(rig.portal->linesStartingWith(QStringLiteral("session ")).size(), 2);
}

TEST(PortalGlobalShortcuts, OnlyTheUsersRefusalKeepsTheBindingFromBeingAskedAgain)
{
    struct Case {
        const char *name;
        QStringList options;
        ShortcutsState settled;
        // bind() with the same list asks the desktop again.
        bool askedAgain;
    };
    const Case cases[] = {
        {"cancelled by the user", {"--decline-shortcuts"}, ShortcutsState::declined, false},
        {"agreed to with no key bound", {"--bind", "none"}, ShortcutsState::declined, false},
        {"ended by the desktop's error", {"--fail", "BindShortcuts"}, ShortcutsState::failed, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PortalTestBus rig(c.options);
        QUILVO_REQUIRE_PORTAL_BUS(rig);
        PortalGlobalShortcuts shortcuts(rig.client);
        shortcuts.bind(defaults);
        ASSERT_TRUE(settlesIn(shortcuts, c.settled));
        EXPECT_TRUE(shortcuts.boundIds().isEmpty());
        EXPECT_TRUE(rig.portal->waitForLine(QStringLiteral("closed "))) << "the session is closed";

        shortcuts.bind(defaults);
        serveEventsUntil([&] { return rig.portal->linesStartingWith(QStringLiteral("bind ")).size() == 2; },
                         std::chrono::milliseconds(300));
        EXPECT_EQ(rig.portal->linesStartingWith(QStringLiteral("bind ")).size(), c.askedAgain ? 2 : 1);

        shortcuts.retry();
        EXPECT_TRUE(serveEventsUntil(
            [&] { return rig.portal->linesStartingWith(QStringLiteral("bind ")).size() == (c.askedAgain ? 3 : 2); }));
    }
}

TEST(PortalGlobalShortcuts, ADialogLeftUnansweredIsWithdrawnWhenAskedAgain)
{
    PortalTestBus rig({QStringLiteral("--hold"), QStringLiteral("BindShortcuts")});
    QUILVO_REQUIRE_PORTAL_BUS(rig);
    PortalGlobalShortcuts shortcuts(rig.client);
    shortcuts.bind(defaults);
    ASSERT_TRUE(rig.portal->waitForLine(QStringLiteral("held BindShortcuts")));
    EXPECT_EQ(shortcuts.state(), ShortcutsState::asking);

    // Allow pressed again: the first dialog goes, one new dialog comes.
    shortcuts.retry();
    EXPECT_TRUE(rig.portal->waitForLine(QStringLiteral("request-closed BindShortcuts")).has_value());
    ASSERT_TRUE(rig.portal->waitForLine(QStringLiteral("held BindShortcuts")));
    ASSERT_TRUE(rig.portal->command("answer BindShortcuts 0"));
    EXPECT_TRUE(settlesIn(shortcuts, ShortcutsState::bound));
    EXPECT_EQ(rig.portal->linesStartingWith(QStringLiteral("held ")).size(), 2);

    // Gone before the user answered: the dialog goes with it.
    PortalTestBus second({QStringLiteral("--hold"), QStringLiteral("BindShortcuts")});
    QUILVO_REQUIRE_PORTAL_BUS(second);
    {
        PortalGlobalShortcuts leaving(second.client);
        leaving.bind(defaults);
        ASSERT_TRUE(second.portal->waitForLine(QStringLiteral("held BindShortcuts")));
    }
    EXPECT_TRUE(second.portal->waitForLine(QStringLiteral("request-closed BindShortcuts")).has_value());
}

TEST(PortalGlobalShortcuts, TriggersTheUserChangesInTheDesktopsSettingsAreFollowed)
{
    PortalTestBus rig;
    QUILVO_REQUIRE_PORTAL_BUS(rig);
    PortalGlobalShortcuts shortcuts(rig.client);
    int changes = 0;
    QObject::connect(&shortcuts, &PortalGlobalShortcuts::triggersChanged, [&] { ++changes; });
    shortcuts.bind(defaults);
    ASSERT_TRUE(settlesIn(shortcuts, ShortcutsState::bound));
    EXPECT_EQ(shortcuts.triggerDescription(QStringLiteral("dictation")), QStringLiteral("a key"));

    ASSERT_TRUE(rig.portal->command("change dictation=Ctrl+Alt+D"));
    ASSERT_TRUE(serveEventsUntil([&] { return changes == 1; }));
    EXPECT_EQ(shortcuts.triggerDescription(QStringLiteral("dictation")), QStringLiteral("Ctrl+Alt+D"));
    EXPECT_EQ(shortcuts.triggerDescription(QStringLiteral("translate")), QStringLiteral("a key"));
    EXPECT_EQ(shortcuts.state(), ShortcutsState::bound);
}

TEST(PortalGlobalShortcuts, ADesktopOnTheEarlyDraftBindsWithTheSessionWithoutOpeningItsSettings)
{
    PortalTestBus rig({QStringLiteral("--draft-shortcuts")});
    QUILVO_REQUIRE_PORTAL_BUS(rig);
    PortalGlobalShortcuts shortcuts(rig.client);
    Recorder recorder(shortcuts);
    shortcuts.bind(defaults);
    ASSERT_TRUE(settlesIn(shortcuts, ShortcutsState::bound));
    EXPECT_EQ(shortcuts.boundIds(), (QStringList{QStringLiteral("dictation"), QStringLiteral("translate")}));
    EXPECT_TRUE(rig.portal->linesStartingWith(QStringLiteral("settings-opened")).isEmpty());
    ASSERT_TRUE(rig.portal->command("activate dictation"));
    EXPECT_TRUE(serveEventsUntil([&] { return recorder.events.contains(QStringLiteral("down dictation")); }));
}

TEST(PortalGlobalShortcuts, TheApplicationIdIsRegisteredBeforeAnythingElseAndEachRefusalIsToldApart)
{
    using Registration = PortalRegistry::State;
    struct Case {
        const char *name;
        QStringList options;
        bool withPortal;
        Registration registration;
        ShortcutsState settled;
    };
    const Case cases[] = {
        {"registered", {}, true, Registration::registered, ShortcutsState::bound},
        {"a portal older than the registry", {"--no-registry"}, true, Registration::notOffered, ShortcutsState::bound},
        {"no desktop file for the id", {"--no-desktop-file"}, true, Registration::refused, ShortcutsState::unavailable},
        {"no portal", {}, false, Registration::noPortal, ShortcutsState::unavailable},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PortalTestBus rig(c.options, c.withPortal, false);
        QUILVO_REQUIRE_PORTAL_BUS(rig);
        rig.rejectionsExpected = c.registration == Registration::refused;
        // The shortcuts are asked for right away: their calls wait for the
        // registration's answer, which a portal refuses after another call.
        PortalRegistry registry(rig.client, DesktopPortals::applicationId);
        PortalGlobalShortcuts shortcuts(rig.client);
        shortcuts.bind(defaults);
        EXPECT_TRUE(settlesIn(shortcuts, c.settled));
        EXPECT_EQ(registry.state(), c.registration);
        if (c.registration == Registration::refused) {
            EXPECT_TRUE(registry.refusal().contains(QStringLiteral("com.orvane.quilvo.desktop")))
                << registry.refusal().toStdString();
        }
    }
}

TEST(PortalGlobalShortcuts, OnlyTheShortcutsTheUserBoundAreReported)
{
    PortalTestBus rig({QStringLiteral("--bind"), QStringLiteral("dictation")});
    QUILVO_REQUIRE_PORTAL_BUS(rig);
    PortalGlobalShortcuts shortcuts(rig.client);
    shortcuts.bind(defaults);
    ASSERT_TRUE(settlesIn(shortcuts, ShortcutsState::bound));
    EXPECT_EQ(shortcuts.boundIds(), QStringList{QStringLiteral("dictation")});
}

TEST(PortalGlobalShortcuts, WithoutThePortalOrItsInterfaceNothingIsBound)
{
    struct Case {
        const char *name;
        QStringList options;
        bool withPortal;
    };
    for (const Case &c : {Case{"no portal", {}, false}, Case{"no global shortcuts", {"--no-shortcuts"}, true}}) {
        SCOPED_TRACE(c.name);
        PortalTestBus rig(c.options, c.withPortal);
        QUILVO_REQUIRE_PORTAL_BUS(rig);
        PortalGlobalShortcuts shortcuts(rig.client);
        shortcuts.bind(defaults);
        EXPECT_TRUE(settlesIn(shortcuts, ShortcutsState::unavailable));
    }
}

// The session is made again after each way it can end by itself, with the
// same token (the desktop files the user's keys under it) and no dialog.
TEST(PortalGlobalShortcuts, ALostSessionIsMadeAgainAndItsShortcutsFireAgain)
{
    struct Case {
        const char *name;
        std::vector<QByteArray> commands;
    };
    const Case cases[] = {
        // Its backend still holds the old session's path, as Plasma's does.
        {"the portal restarted", {"vanish", "return"}},
        // The portal keeps the session, but nothing fires for it any more.
        {"the portal's backend restarted", {"restart-backend"}},
        {"the portal closed the session", {"close-shortcuts"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PortalTestBus rig;
        QUILVO_REQUIRE_PORTAL_BUS(rig);
        PortalGlobalShortcuts shortcuts(rig.client, rig.connector());
        Recorder recorder(shortcuts);
        shortcuts.bind(defaults);
        ASSERT_TRUE(settlesIn(shortcuts, ShortcutsState::bound));
        ASSERT_TRUE(rig.portal->command("change dictation=Ctrl+Alt+D"));

        for (const QByteArray &command : c.commands)
            ASSERT_TRUE(rig.portal->command(command));
        ASSERT_TRUE(serveEventsUntil([&] { return recorder.events.contains(QStringLiteral("lost")); }));
        ASSERT_TRUE(serveEventsUntil(
            [&] { return rig.portal->linesStartingWith(QStringLiteral("session shortcuts ")).size() == 2; }));
        ASSERT_TRUE(settlesIn(shortcuts, ShortcutsState::bound)) << rig.portal->lines().join('\n').toStdString();
        EXPECT_EQ(rig.portal->linesStartingWith(QStringLiteral("session shortcuts ")),
                  QStringList(2, QStringLiteral("session shortcuts ") + PortalGlobalShortcuts::sessionToken));
        EXPECT_TRUE(rig.portal->linesStartingWith(QStringLiteral("failed")).isEmpty())
            << "asked for at a path the desktop still held";
        EXPECT_EQ(shortcuts.triggerDescription(QStringLiteral("dictation")), QStringLiteral("Ctrl+Alt+D"));

        recorder.events.clear();
        ASSERT_TRUE(rig.portal->command("activate dictation"));
        ASSERT_TRUE(rig.portal->command("deactivate dictation"));
        EXPECT_TRUE(serveEventsUntil([&] { return recorder.events.size() == 2; }));
        EXPECT_EQ(recorder.events, (QStringList{"down dictation", "up dictation"})) << "each once";
    }
}

TEST(PortalGlobalShortcuts, TheDesktopsOwnShortcutSettingsOpenWhereThePortalOffersThem)
{
    for (const uint version : {1u, 2u}) {
        SCOPED_TRACE(version);
        PortalTestBus rig({QStringLiteral("--shortcuts-version"), QString::number(version)});
        QUILVO_REQUIRE_PORTAL_BUS(rig);
        PortalGlobalShortcuts shortcuts(rig.client);
        EXPECT_FALSE(shortcuts.configure()) << "nothing bound yet";
        shortcuts.bind(defaults);
        ASSERT_TRUE(settlesIn(shortcuts, ShortcutsState::bound));
        serveEventsUntil([&] { return shortcuts.canConfigure(); }, std::chrono::milliseconds(version == 2 ? 5000 : 200));
        EXPECT_EQ(shortcuts.canConfigure(), version == 2);
        EXPECT_EQ(shortcuts.configure(), version == 2);
        if (version == 2) {
            EXPECT_TRUE(rig.portal->waitForLine(QStringLiteral("configure /org/freedesktop/portal/desktop/session/"))
                            .has_value());
        }
    }
}

} // namespace
