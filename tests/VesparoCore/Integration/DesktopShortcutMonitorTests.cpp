// The shortcut monitor fed by the desktop's global shortcuts (a fake portal
// on a private bus), with a fake keyboard source as the fallback.
#include "FakeDesktopPortal.h"
#include "KeyboardTestDoubles.h"

#include "Integration/DesktopShortcutFeed.h"
#include "Integration/PushToTalkMonitor.h"
#include "Platform/Portal/PortalGlobalShortcuts.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using State = PortalGlobalShortcuts::State;

// The monitor with the default shortcuts; every callback is logged.
class PortalMonitor {
public:
    explicit PortalMonitor(const QStringList &portalOptions = {}, bool withPortal = true)
        : rig(portalOptions, withPortal)
    {
        if (!rig.failure().isEmpty())
            return;
        shortcuts = std::make_unique<PortalGlobalShortcuts>(rig.client);
        auto keys = std::make_unique<FakeKeySource>();
        auto fakeClock = std::make_unique<FakeSchedulingClock>();
        source = keys.get();
        clock = fakeClock.get();
        monitor = std::make_unique<PushToTalkMonitor>(
            ShortcutConfiguration::rightOption(), [this] { log << "press"; }, [this] { log << "release"; },
            [this] { log << "escape"; }, std::move(keys), std::move(fakeClock));
        monitor->setOnTranslatePress([this] { log << "translate"; });
        monitor->setShortcutsLostObserver([this] { log << "lost"; });
        monitor->setDesktopShortcuts(*shortcuts);
    }

    bool settles(State state) { return serveEventsUntil([&] { return shortcuts->state() == state; }); }

    // Sends portal commands, then waits until the log has `count` entries.
    bool portal(std::initializer_list<const char *> commands, qsizetype count)
    {
        for (const char *command : commands) {
            if (!rig.portal->command(command))
                return false;
        }
        return serveEventsUntil([&] { return log.size() >= count; });
    }

    PortalTestBus rig;
    std::unique_ptr<PortalGlobalShortcuts> shortcuts;
    FakeKeySource *source = nullptr;
    FakeSchedulingClock *clock = nullptr;
    std::unique_ptr<PushToTalkMonitor> monitor;
    QStringList log;
};

TEST(DesktopShortcutFeed, SuggestsEachShortcutInTheDesktopsNotation)
{
    const ShortcutConfiguration commandShiftK{ShortcutConfiguration::TriggerType::keyPress, {40},
                                              ModifierFlags::command | ModifierFlags::shift, QStringLiteral("⇧ ⌘ K"),
                                              QStringLiteral("command")};
    const ShortcutConfiguration unnamedKey{ShortcutConfiguration::TriggerType::keyPress, {1042}, 0,
                                           QStringLiteral("Key 1042"), QStringLiteral("keyboard")};
    const std::pair<ShortcutConfiguration, const char *> cases[] = {
        // A modifier on its own is no trigger: each such shortcut is
        // suggested as the same chord, the translate one with Shift.
        {ShortcutConfiguration::rightOption(), "CTRL+ALT+space"},
        {ShortcutConfiguration::bothOption(), "CTRL+ALT+space"},
        {ShortcutConfiguration::rightOptionShift(), "CTRL+ALT+SHIFT+space"},
        {ShortcutConfiguration::leftControl(), "CTRL+ALT+space"},
        {ShortcutConfiguration::rightCommand(), "CTRL+ALT+space"},
        {ShortcutConfiguration::f5Key(), "F5"},
        {commandShiftK, "SHIFT+LOGO+k"},
        {ShortcutConfiguration::fnGlobe(), ""},
        {unnamedKey, ""},
    };
    for (const auto &[configuration, trigger] : cases)
        EXPECT_EQ(DesktopShortcutFeed::preferredTrigger(configuration), QString::fromUtf8(trigger))
            << configuration.displayTitle.toStdString();
}

TEST(DesktopShortcutMonitor, TheDesktopsShortcutsDriveTheTakesWhileTheKeyboardRests)
{
    PortalMonitor m;
    QUILVO_REQUIRE_PORTAL_BUS(m.rig);
    ASSERT_TRUE(m.monitor->start());
    EXPECT_EQ(m.source->starts, 1) << "the keyboard serves until the desktop answers";
    ASSERT_TRUE(m.settles(State::bound));
    EXPECT_EQ(m.rig.portal->linesStartingWith(QStringLiteral("bind ")),
              QStringList{QStringLiteral("bind dictation=CTRL+ALT+space;translate=CTRL+ALT+SHIFT+space;cancel-take=")});
    EXPECT_FALSE(m.source->isRunning());
    EXPECT_TRUE(m.monitor->listensGlobally());

    ASSERT_TRUE(m.portal({"activate dictation", "deactivate dictation"}, 2));
    m.clock->advance(300ms);
    // The translate chord pressed during a hold: one release ends both.
    ASSERT_TRUE(m.portal({"activate dictation", "activate translate", "deactivate dictation", "deactivate translate"}, 5));
    serveEventsUntil([] { return false; }, 100ms);
    EXPECT_EQ(m.log, (QStringList{"press", "release", "press", "translate", "release"}));
}

TEST(DesktopShortcutMonitor, TheCancelKeyIsBoundOnceWithTheShortcutsAndCancelsOnlyWhileArmed)
{
    PortalMonitor m;
    QUILVO_REQUIRE_PORTAL_BUS(m.rig);
    ASSERT_TRUE(m.monitor->start());
    ASSERT_TRUE(m.settles(State::bound));
    // No key suggested: the desktop would keep it from every app at all times.
    EXPECT_EQ(m.rig.portal->linesStartingWith(QStringLiteral("bind ")),
              QStringList{QStringLiteral("bind dictation=CTRL+ALT+space;translate=CTRL+ALT+SHIFT+space;cancel-take=")});
    ASSERT_TRUE(m.rig.portal->command("activate cancel-take"));
    serveEventsUntil([] { return false; }, 100ms);
    EXPECT_TRUE(m.log.isEmpty()) << "no take to cancel";

    // Two takes, each cancelled during its hold: the desktop is asked nothing more.
    for (int take = 0; take < 2; ++take) {
        SCOPED_TRACE(take);
        m.log.clear();
        m.clock->advance(300ms);
        ASSERT_TRUE(m.portal({"activate dictation"}, 1));
        m.monitor->setEscapeCancelArmed(true);
        EXPECT_TRUE(m.monitor->canSwallowEscape()) << "the desktop keeps the cancel key from the apps";
        ASSERT_TRUE(m.portal({"activate cancel-take", "deactivate cancel-take"}, 2));
        // The cancelled hold's release is nobody's release.
        ASSERT_TRUE(m.rig.portal->command("deactivate dictation"));
        serveEventsUntil([] { return false; }, 100ms);
        EXPECT_EQ(m.log, (QStringList{"press", "escape"}));
        m.monitor->setEscapeCancelArmed(false);
        EXPECT_FALSE(m.monitor->canSwallowEscape());
    }
    EXPECT_EQ(m.rig.portal->linesStartingWith(QStringLiteral("bind ")).size(), 1);
    EXPECT_EQ(m.rig.portal->linesStartingWith(QStringLiteral("session ")).size(), 1);
    EXPECT_TRUE(m.rig.portal->linesStartingWith(QStringLiteral("closed ")).isEmpty());
}

TEST(DesktopShortcutMonitor, WithoutTheDesktopsShortcutsTheKeyboardServesAsBefore)
{
    struct Case {
        const char *name;
        QStringList options;
        bool withPortal;
        State settled;
    };
    const Case cases[] = {
        {"no portal", {}, false, State::unavailable},
        {"no global shortcuts", {"--no-shortcuts"}, true, State::unavailable},
        {"declined", {"--decline-shortcuts"}, true, State::declined},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PortalMonitor m(c.options, c.withPortal);
        QUILVO_REQUIRE_PORTAL_BUS(m.rig);
        ASSERT_TRUE(m.monitor->start());
        ASSERT_TRUE(m.settles(c.settled));
        EXPECT_TRUE(m.source->isRunning());

        m.source->deliver({ShortcutKeyEvent::Type::flagsChanged, ShortcutKeyCodes::rightOption, ModifierFlags::option});
        m.clock->advance(100ms);
        m.source->deliver({ShortcutKeyEvent::Type::flagsChanged, ShortcutKeyCodes::rightOption, 0});
        EXPECT_EQ(m.log, (QStringList{"press", "release"}));
    }
}

TEST(DesktopShortcutMonitor, APortalThatVanishesMidTakeReleasesItAndTheKeyboardTakesOver)
{
    PortalMonitor m;
    QUILVO_REQUIRE_PORTAL_BUS(m.rig);
    ASSERT_TRUE(m.monitor->start());
    ASSERT_TRUE(m.settles(State::bound));
    ASSERT_TRUE(m.portal({"activate dictation"}, 1));

    ASSERT_TRUE(m.rig.portal->command("vanish"));
    ASSERT_TRUE(serveEventsUntil([&] { return m.log.size() == 3; }));
    EXPECT_EQ(m.log, (QStringList{"press", "release", "lost"}));
    EXPECT_TRUE(m.source->isRunning());

    // Back again: bound anew, and the keyboard rests once more.
    ASSERT_TRUE(m.rig.portal->command("return"));
    ASSERT_TRUE(m.settles(State::bound));
    EXPECT_FALSE(m.source->isRunning());
}

TEST(DesktopShortcutMonitor, ARestartKeepsTheBindingAndAChangedShortcutIsBoundAnew)
{
    PortalMonitor m;
    QUILVO_REQUIRE_PORTAL_BUS(m.rig);
    ASSERT_TRUE(m.monitor->start());
    ASSERT_TRUE(m.settles(State::bound));

    m.monitor->stop();
    ASSERT_TRUE(m.rig.portal->command("activate dictation"));
    serveEventsUntil([] { return false; }, 100ms);
    EXPECT_TRUE(m.log.isEmpty()) << "a stopped monitor reports nothing";
    ASSERT_TRUE(m.monitor->start());
    EXPECT_FALSE(m.source->isRunning());
    EXPECT_EQ(m.rig.portal->linesStartingWith(QStringLiteral("bind ")).size(), 1) << "nothing asked again";

    m.monitor->update(ShortcutConfiguration::f5Key());
    EXPECT_TRUE(m.rig.portal->waitForLine(QStringLiteral("bind dictation=F5;translate=CTRL+ALT+SHIFT+space;cancel-take=")).has_value());
    EXPECT_TRUE(m.settles(State::bound));
}

} // namespace
