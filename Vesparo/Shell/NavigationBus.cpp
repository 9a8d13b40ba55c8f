#include "NavigationBus.h"

#include "Common/SharedObjectScope.h"

#include <array>
#include <utility>

namespace {

constexpr std::array<std::pair<NavigationBus::Destination, const char *>, 5> names{{
    {NavigationBus::Destination::updates, "QuilvoShowUpdates"},
    {NavigationBus::Destination::account, "QuilvoShowAccount"},
    {NavigationBus::Destination::home, "QuilvoShowHome"},
    {NavigationBus::Destination::preferences, "QuilvoShowPreferences"},
    {NavigationBus::Destination::preferencesAppearance, "QuilvoShowPreferencesAppearance"},
}};

} // namespace

NavigationBus &NavigationBus::shared()
{
    return SharedObjectScope::instance<NavigationBus>([] { return std::make_unique<NavigationBus>(); });
}

QString NavigationBus::name(Destination destination)
{
    for (const auto &[value, text] : names) {
        if (value == destination)
            return QString::fromLatin1(text);
    }
    return {};
}

std::optional<NavigationBus::Destination> NavigationBus::destinationNamed(const QString &name)
{
    for (const auto &[value, text] : names) {
        if (name == QLatin1String(text))
            return value;
    }
    return std::nullopt;
}

void NavigationBus::post(Destination destination)
{
    switch (destination) {
    case Destination::updates:
        emit showUpdates();
        break;
    case Destination::account:
        emit showAccount();
        break;
    case Destination::home:
        emit showHome();
        break;
    case Destination::preferences:
        emit showPreferences();
        break;
    case Destination::preferencesAppearance:
        emit showPreferencesAppearance();
        break;
    }
}
