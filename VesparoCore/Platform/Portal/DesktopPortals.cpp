#include "Platform/Portal/DesktopPortals.h"

#include "Platform/Portal/PortalGlobalShortcuts.h"
#include "Platform/Portal/PortalRegistry.h"
#include "Platform/Portal/PortalRemoteKeyboard.h"

#include <QCoreApplication>

namespace {

DesktopPortals *current = nullptr;

} // namespace

const QString DesktopPortals::applicationId = QStringLiteral("com.orvane.quilvo");

DesktopPortals::DesktopPortals(const QDBusConnection &bus, PreferencesStore &preferences, QObject *parent)
    : QObject(parent), m_bus(bus), m_shortcuts(new PortalGlobalShortcuts(bus, this)),
      m_keyboard(new PortalRemoteKeyboard(bus, preferences, this))
{
    current = this;
}

DesktopPortals::~DesktopPortals()
{
    if (current == this)
        current = nullptr;
}

DesktopPortals *DesktopPortals::shared()
{
    return current;
}

PortalRegistry *DesktopPortals::registry() const
{
    return PortalRegistry::of(m_bus);
}

void DesktopPortals::registerApplication(const QDBusConnection &bus)
{
    if (!bus.isConnected() || PortalRegistry::of(bus))
        return;
    // A portal answers this within milliseconds; the portal calls of this
    // connection wait for the answer no longer than this.
    constexpr int answerTimeoutMs = 2000;
    new PortalRegistry(bus, applicationId, answerTimeoutMs, QCoreApplication::instance());
}
