#include "Platform/Portal/DesktopPortals.h"

#include "Platform/Portal/PortalGlobalShortcuts.h"
#include "Platform/Portal/PortalRemoteKeyboard.h"
#include "Platform/Portal/PortalRequest.h"

#include <QDBusMessage>

namespace {

DesktopPortals *current = nullptr;

} // namespace

const QString DesktopPortals::applicationId = QStringLiteral("com.orvane.quilvo");

DesktopPortals::DesktopPortals(const QDBusConnection &bus, PreferencesStore &preferences, QObject *parent)
    : QObject(parent), m_shortcuts(new PortalGlobalShortcuts(bus, this)),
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

void DesktopPortals::registerApplication(const QDBusConnection &bus)
{
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(DesktopPortal::service, DesktopPortal::path,
                                                       QStringLiteral("org.freedesktop.host.portal.Registry"),
                                                       QStringLiteral("Register"));
    call << applicationId << QVariantMap();
    // Sent before anything else on the connection, so the portal sees it first.
    bus.send(call);
}
