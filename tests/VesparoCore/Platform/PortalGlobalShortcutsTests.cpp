// The desktop's global shortcuts through the portal, against a fake portal
// on a private bus.
#include "FakeDesktopPortal.h"

#include "Platform/Portal/PortalGlobalShortcuts.h"

#include <gtest/gtest.h>

namespace {

using ShortcutsState = PortalGlobalShortcuts::State;
using Shortcut = PortalGlobalShortcuts::Shortcut;

const QList<Shortcut> defaults{{QStringLiteral("dictation"), QStringLiteral("Dictate"), QStringLiteral("Alt_R")},
                               {QStringLiteral("translate"), QStringLiteral("Translate"), QStringLiteral("SHIFT+Alt_R")}};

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
    EXPECT_EQ(rig.portal->linesStartingWith(QStringLiteral("bind ")),
              QStringList{QStringLiteral("bind dictation=Alt_R;translate=SHIFT+Alt_R")});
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
}

TEST(PortalGlobalShortcuts, ADeclinedBindingIsNotAskedAgainUntilRetried)
{
    PortalTestBus rig({QStringLiteral("--decline-shortcuts")});
    QUILVO_REQUIRE_PORTAL_BUS(rig);
    PortalGlobalShortcuts shortcuts(rig.client);
    shortcuts.bind(defaults);
    ASSERT_TRUE(settlesIn(shortcuts, ShortcutsState::declined));
    EXPECT_TRUE(shortcuts.boundIds().isEmpty());
    EXPECT_TRUE(rig.portal->waitForLine(QStringLiteral("closed "))) << "the refused session is closed";

    shortcuts.bind(defaults);
    serveEventsUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(rig.portal->linesStartingWith(QStringLiteral("bind ")).size(), 1);

    shortcuts.retry();
    EXPECT_TRUE(serveEventsUntil([&] { return rig.portal->linesStartingWith(QStringLiteral("bind ")).size() == 2; }));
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

TEST(PortalGlobalShortcuts, APortalThatGoesAwayLosesTheShortcutsAndBindsThemAgainWhenBack)
{
    PortalTestBus rig;
    QUILVO_REQUIRE_PORTAL_BUS(rig);
    PortalGlobalShortcuts shortcuts(rig.client);
    Recorder recorder(shortcuts);
    shortcuts.bind(defaults);
    ASSERT_TRUE(settlesIn(shortcuts, ShortcutsState::bound));

    ASSERT_TRUE(rig.portal->command("vanish"));
    ASSERT_TRUE(settlesIn(shortcuts, ShortcutsState::unavailable));
    EXPECT_EQ(recorder.events, QStringList{QStringLiteral("lost")});

    ASSERT_TRUE(rig.portal->command("return"));
    ASSERT_TRUE(settlesIn(shortcuts, ShortcutsState::bound));
    EXPECT_EQ(rig.portal->linesStartingWith(QStringLiteral("bind ")).size(), 2);
    ASSERT_TRUE(rig.portal->command("activate dictation"));
    EXPECT_TRUE(serveEventsUntil([&] { return recorder.events.contains(QStringLiteral("down dictation")); }));
}

TEST(PortalGlobalShortcuts, ASessionThePortalClosesIsLost)
{
    PortalTestBus rig;
    QUILVO_REQUIRE_PORTAL_BUS(rig);
    PortalGlobalShortcuts shortcuts(rig.client);
    Recorder recorder(shortcuts);
    shortcuts.bind(defaults);
    ASSERT_TRUE(settlesIn(shortcuts, ShortcutsState::bound));
    ASSERT_TRUE(rig.portal->command("close-shortcuts"));
    EXPECT_TRUE(settlesIn(shortcuts, ShortcutsState::unavailable));
    EXPECT_EQ(recorder.events, QStringList{QStringLiteral("lost")});
}

TEST(PortalGlobalShortcuts, TheTransientShortcutLivesInASessionOfItsOwn)
{
    PortalTestBus rig;
    QUILVO_REQUIRE_PORTAL_BUS(rig);
    PortalGlobalShortcuts shortcuts(rig.client);
    Recorder recorder(shortcuts);
    shortcuts.bind(defaults);
    ASSERT_TRUE(settlesIn(shortcuts, ShortcutsState::bound));

    shortcuts.setTransientShortcuts({Shortcut{QStringLiteral("cancel-take"), QStringLiteral("Cancel"), QStringLiteral("Escape")}});
    ASSERT_TRUE(serveEventsUntil([&] { return shortcuts.isTransientBound(); }));
    EXPECT_TRUE(rig.portal->waitForLine(QStringLiteral("bind cancel-take=Escape")).has_value());
    ASSERT_TRUE(rig.portal->command("activate cancel-take"));
    ASSERT_TRUE(serveEventsUntil([&] { return recorder.events.contains(QStringLiteral("down cancel-take")); }));

    shortcuts.setTransientShortcuts({});
    EXPECT_FALSE(shortcuts.isTransientBound());
    EXPECT_TRUE(rig.portal->waitForLine(QStringLiteral("closed ")).has_value());
    // The main session is untouched.
    EXPECT_EQ(shortcuts.state(), ShortcutsState::bound);
    ASSERT_TRUE(rig.portal->command("activate dictation"));
    EXPECT_TRUE(serveEventsUntil([&] { return recorder.events.contains(QStringLiteral("down dictation")); }));
}

} // namespace
