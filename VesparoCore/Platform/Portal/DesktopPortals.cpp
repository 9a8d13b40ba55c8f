#include "Platform/Portal/DesktopPortals.h"

#include "Platform/Portal/PortalGlobalShortcuts.h"
#include "Platform/Portal/PortalRegistry.h"
#include "Platform/Portal/PortalRemoteKeyboard.h"

#include <QCoreApplication>

namespace {

DesktopPortals *current = nullptr;

// New connections for the shortcuts' sessions made after a loss, on the
// session bus when that is the bus given.
PortalGlobalShortcuts::Connector connectorFor(const QDBusConnection &bus)
{
    if (bus.name() != QDBusConnection::sessionBus().name())
        return {};
    return [] {
        static int made = 0;
        return QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                             QStringLiteral("quilvo-portal-shortcuts-%1").arg(++made));
    };
}

} // namespace

const QString DesktopPortals::applicationId = QStringLiteral("com.orvane.quilvo");

DesktopPortals::DesktopPortals(const QDBusConnection &bus, PreferencesStore &preferences, QObject *parent)
    : QObject(parent), m_bus(bus), m_shortcuts(new PortalGlobalShortcuts(bus, connectorFor(bus), this)),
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
