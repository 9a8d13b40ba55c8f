/*
 * Maps every destination to a fixed string name and back, then posts requests on the one shared
 * bus and watches which signals fire. Posting is expected to raise the signal before the call
 * returns, because the checks follow directly without serving an event loop. The first post must
 * stay ahead of the connections, since the final count for updates rests on nobody listening at
 * that moment.
 */
#include "ShellRig.h"

#include "Shell/NavigationBus.h"

#include <gtest/gtest.h>

TEST(NavigationBus, EachNameReachesItsPageAtOnceAndOnlyWhileSomeoneListens)
{
    using D = NavigationBus::Destination;
    NavigationBus &bus = NavigationBus::shared();
    const std::pair<D, const char *> names[] = {
        {D::updates, "QuilvoShowUpdates"},
        {D::account, "QuilvoShowAccount"},
        {D::home, "QuilvoShowHome"},
        {D::preferences, "QuilvoShowPreferences"},
        {D::preferencesAppearance, "QuilvoShowPreferencesAppearance"},
    };
    for (const auto &[destination, name] : names) {
        EXPECT_EQ(NavigationBus::name(destination), QLatin1String(name));
        EXPECT_EQ(NavigationBus::destinationNamed(QLatin1String(name)), destination);
    }
    EXPECT_EQ(NavigationBus::destinationNamed(QStringLiteral("QuilvoShowEverything")), std::nullopt);

    // Nobody listens: the request is simply gone, later listeners never see it.
    bus.post(D::updates);

    // The mascot's way to the appearance tab: the second request wins.
    QStringList order;
    // Ties the two lambdas to this test: the bus outlives it, but the connections end when this
    // object is destroyed.
    QObject page;
    QObject::connect(&bus, &NavigationBus::showPreferences, &page, [&] { order << "preferences"; });
    QObject::connect(&bus, &NavigationBus::showPreferencesAppearance, &page, [&] { order << "appearance"; });
    SignalCount updates(&bus, &NavigationBus::showUpdates);
    SignalCount account(&bus, &NavigationBus::showAccount);
    SignalCount home(&bus, &NavigationBus::showHome);
    bus.post(D::preferences);
    bus.post(D::preferencesAppearance);
    EXPECT_EQ(order, (QStringList{"preferences", "appearance"}));
    bus.post(D::account);
    bus.post(D::home);
    // Had the early request been kept for later listeners, this count would be 1.
    EXPECT_EQ(updates.count(), 0);
    EXPECT_EQ(account.count(), 1);
    EXPECT_EQ(home.count(), 1);
}
