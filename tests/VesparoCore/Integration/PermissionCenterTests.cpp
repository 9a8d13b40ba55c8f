#include "FakeDesktopPortal.h"

#include "Integration/DesktopShortcutFeed.h"
#include "Integration/PermissionCenter.h"
#include "Integration/RepeatingTimer.h"
#include "Platform/InMemoryPreferencesStore.h"
#include "Platform/PermissionProbes.h"
#include "Platform/Portal/DesktopPortals.h"
#include "Platform/Portal/PortalGlobalShortcuts.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

struct FakeProbes final : PermissionProbes {
    bool microphone = false;
    bool accessibility = false;
    bool inputMonitoring = false;
    bool enablingWorks = true;
    int enableCalls = 0;

    bool microphoneAvailable() override { return microphone; }
    bool accessibilityEnabled() override { return accessibility; }
    bool inputMonitoringAvailable() override { return inputMonitoring; }
    void enableAccessibility() override
    {
        ++enableCalls;
        if (enablingWorks)
            accessibility = true;
    }
    void grantAll() { microphone = accessibility = inputMonitoring = true; }
};

struct FakeTimer final : RepeatingTimer {
    int starts = 0;
    bool active = false;
    std::chrono::milliseconds interval{};
    std::function<void()> tick;

    void start(std::chrono::milliseconds every, std::function<void()> onTick) override
    {
        ++starts;
        active = true;
        interval = every;
        tick = std::move(onTick);
    }
    void stop() override { active = false; }
    bool isActive() const override { return active; }
    void fire()
    {
        ASSERT_TRUE(active);
        tick();
    }
};

// Counts the change announcements of one centre.
struct Announcements {
    explicit Announcements(PermissionCenter &center)
    {
        QObject::connect(&center, &PermissionCenter::microphoneGrantedChanged, [this](bool) { ++microphone; });
        QObject::connect(&center, &PermissionCenter::accessibilityGrantedChanged, [this](bool) { ++accessibility; });
        QObject::connect(&center, &PermissionCenter::inputMonitoringGrantedChanged,
                         [this](bool) { ++inputMonitoring; });
        QObject::connect(&center, &PermissionCenter::settingsGuidanceRequested,
                         [this](PermissionCenter::Permission p) { guidance.push_back(p); });
    }
    int total() const { return microphone + accessibility + inputMonitoring; }
    int microphone = 0;
    int accessibility = 0;
    int inputMonitoring = 0;
    std::vector<PermissionCenter::Permission> guidance;
};

struct Harness {
    explicit Harness(const std::function<void(FakeProbes &)> &setUp = {})
    {
        auto ownedProbes = std::make_unique<FakeProbes>();
        auto ownedTimer = std::make_unique<FakeTimer>();
        probes = ownedProbes.get();
        timer = ownedTimer.get();
        if (setUp)
            setUp(*probes);
        center = std::make_unique<PermissionCenter>(std::move(ownedProbes), std::move(ownedTimer));
    }
    FakeProbes *probes;
    FakeTimer *timer;
    std::unique_ptr<PermissionCenter> center;
};

// Shows a window and waits until it has the focus, as when the user comes back to the app.
void focusAWindow(QWidget &window)
{
    window.show();
    window.activateWindow();
    const QDeadlineTimer deadline(5000);
    while (!window.isActiveWindow() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents(); // the centre refreshes one turn later
}

} // namespace

TEST(PermissionCenter, AllGrantedAtStartNeverPolls)
{
    Harness h([](FakeProbes &p) { p.grantAll(); });
    EXPECT_TRUE(h.center->isAllGranted());
    EXPECT_EQ(h.timer->starts, 0);
    EXPECT_FALSE(h.center->isPolling());
}

TEST(PermissionCenter, PollsEveryEightTenthsUntilTheFirstAllGrantedRefresh)
{
    Harness h([](FakeProbes &p) { p.microphone = true; });
    Announcements said(*h.center);
    EXPECT_TRUE(h.center->microphoneGranted());
    EXPECT_FALSE(h.center->accessibilityGranted());
    EXPECT_EQ(h.timer->starts, 1);
    EXPECT_EQ(h.timer->interval, std::chrono::milliseconds(800));

    h.timer->fire();
    EXPECT_EQ(said.total(), 0) << "nothing changed, nothing announced";
    h.probes->accessibility = true;
    h.timer->fire();
    EXPECT_EQ(said.accessibility, 1);
    EXPECT_TRUE(h.center->isPolling());

    h.probes->inputMonitoring = true;
    h.timer->fire();
    EXPECT_EQ(said.inputMonitoring, 1);
    EXPECT_EQ(said.microphone, 0);
    EXPECT_FALSE(h.center->isPolling());
    EXPECT_EQ(h.timer->starts, 1) << "one poll only";

    h.center->refresh();
    h.center->refresh();
    EXPECT_EQ(said.total(), 2);
}

TEST(PermissionCenter, InputMonitoringDoesNotFollowAccessibility)
{
    Harness h([](FakeProbes &p) { p.accessibility = true; });
    EXPECT_TRUE(h.center->accessibilityGranted());
    EXPECT_FALSE(h.center->inputMonitoringGranted());
}

TEST(PermissionCenter, AWithdrawnGrantIsSeenAtTheNextActivationWhichPollsAgain)
{
    Harness h([](FakeProbes &p) { p.grantAll(); });
    Announcements said(*h.center);

    // An outside refresh publishes the change but starts no poll.
    h.probes->inputMonitoring = false;
    h.center->refresh();
    EXPECT_EQ(said.inputMonitoring, 1);
    EXPECT_FALSE(h.center->isPolling());

    h.probes->inputMonitoring = true;
    h.center->refresh();
    h.probes->microphone = false;
    QWidget window;
    focusAWindow(window);
    if (!window.isActiveWindow())
        GTEST_SKIP() << "this platform plug-in gives no window the focus";
    EXPECT_FALSE(h.center->microphoneGranted());
    EXPECT_EQ(said.microphone, 1);
    EXPECT_TRUE(h.center->isPolling());

    h.probes->microphone = true;
    h.timer->fire();
    EXPECT_FALSE(h.center->isPolling());
}

TEST(PermissionCenter, RequestsReprobeEnableOrAskForGuidance)
{
    using Permission = PermissionCenter::Permission;
    {
        Harness h;
        Announcements said(*h.center);
        h.center->requestMicrophoneAccess();
        EXPECT_EQ(said.microphone, 1) << "announced even when unchanged";
        h.probes->microphone = true;
        h.center->requestMicrophoneAccess();
        EXPECT_TRUE(h.center->microphoneGranted());

        h.center->openAccessibilitySettingsIfNeeded();
        EXPECT_EQ(h.probes->enableCalls, 1);
        EXPECT_TRUE(h.center->accessibilityGranted());
        EXPECT_TRUE(said.guidance.empty()) << "enabling worked: no steps to show";
        h.center->openAccessibilitySettingsIfNeeded();
        EXPECT_EQ(h.probes->enableCalls, 1) << "already on";

        h.center->requestInputMonitoringAccess();
        EXPECT_EQ(said.guidance, std::vector<Permission>{Permission::inputMonitoring});
        h.probes->inputMonitoring = true;
        h.center->refresh();
        h.center->requestInputMonitoringAccess();
        EXPECT_EQ(said.guidance.size(), 1u);
        EXPECT_FALSE(h.center->isPolling());
    }
    {
        Harness h([](FakeProbes &p) { p.enablingWorks = false; });
        Announcements said(*h.center);
        h.center->openAccessibilitySettingsIfNeeded();
        EXPECT_EQ(said.guidance, std::vector<Permission>{Permission::accessibility});
        EXPECT_FALSE(h.center->accessibilityGranted());
    }
}

TEST(PermissionCenter, OnWaylandAllowAsksThePortalAgainUnlessItHasNoneAndTellsWhenTheShortcutLacksAKey)
{
    using ShortcutsState = PortalGlobalShortcuts::State;
    const QList<PortalGlobalShortcuts::Shortcut> wanted{
        {DesktopShortcutFeed::dictationId, QStringLiteral("Dictate"), QStringLiteral("Alt_R")}};
    struct Case {
        const char *name;
        QStringList options;
        ShortcutsState before;
        // Allow asked the desktop again (else: guidance).
        bool askedAgain;
    };
    const Case cases[] = {
        {"declined", {"--decline-shortcuts"}, ShortcutsState::declined, true},
        {"failed", {"--fail", "BindShortcuts"}, ShortcutsState::failed, true},
        {"a dialog left open", {"--hold", "BindShortcuts"}, ShortcutsState::asking, true},
        {"no global shortcuts", {"--no-shortcuts"}, ShortcutsState::unavailable, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PortalTestBus rig(c.options);
        QUILVO_REQUIRE_PORTAL_BUS(rig);
        InMemoryPreferencesStore preferences;
        DesktopPortals portals(rig.client, preferences);
        Harness h;
        Announcements announced(*h.center);
        h.center->setDesktopPortals(&portals);
        portals.shortcuts().bind(wanted);
        if (c.before == ShortcutsState::asking) {
            ASSERT_TRUE(rig.portal->waitForLine(QStringLiteral("held BindShortcuts")));
        }
        ASSERT_TRUE(serveEventsUntil([&] { return portals.shortcuts().state() == c.before; }));
        const qsizetype sessions = rig.portal->linesStartingWith(QStringLiteral("session ")).size();

        h.center->requestInputMonitoringAccess();
        if (c.askedAgain) {
            EXPECT_TRUE(serveEventsUntil(
                [&] { return rig.portal->linesStartingWith(QStringLiteral("session ")).size() == sessions + 1; }));
            EXPECT_TRUE(announced.guidance.empty());
        } else {
            EXPECT_EQ(announced.guidance, std::vector{PermissionCenter::Permission::inputMonitoring});
        }
        if (c.before == ShortcutsState::asking) {
            EXPECT_TRUE(rig.portal->waitForLine(QStringLiteral("request-closed BindShortcuts")).has_value());
        }
    }

    PortalTestBus rig;
    QUILVO_REQUIRE_PORTAL_BUS(rig);
    InMemoryPreferencesStore preferences;
    DesktopPortals portals(rig.client, preferences);
    Harness h;
    h.center->setDesktopPortals(&portals);
    portals.shortcuts().bind(wanted);
    ASSERT_TRUE(serveEventsUntil([&] { return h.center->inputMonitoringGranted(); }));
    EXPECT_FALSE(h.center->desktopShortcutNeedsKey());
    // The desktop listed it without a key; later the user gave it one.
    ASSERT_TRUE(rig.portal->command("change dictation="));
    EXPECT_TRUE(serveEventsUntil([&] { return h.center->desktopShortcutNeedsKey(); }));
    ASSERT_TRUE(rig.portal->command("change dictation=Ctrl+Alt+Space"));
    EXPECT_TRUE(serveEventsUntil([&] { return !h.center->desktopShortcutNeedsKey(); }));
}
