#include "SystemPermissionProbes.h"

#include "Platform/Evdev/EvdevKeySource.h"
#include "Platform/X11/X11KeySource.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QAudioDevice>
#include <QFile>
#include <QMediaDevices>

#include <unistd.h>

namespace {

constexpr int probeTimeoutMs = 500;
// Enabling may start the bus launcher first.
constexpr int enableTimeoutMs = 2000;

const QString a11yService = QStringLiteral("org.a11y.Bus");
const QString a11yPath = QStringLiteral("/org/a11y/bus");
const QString a11yStatus = QStringLiteral("org.a11y.Status");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

QDBusMessage callWithoutStarting(const QDBusConnection &bus, QDBusMessage message)
{
    message.setAutoStartService(false);
    return bus.call(message, QDBus::Block, probeTimeoutMs);
}

} // namespace

SystemPermissionProbes::SystemPermissionProbes() : SystemPermissionProbes(Environment{}) {}

SystemPermissionProbes::SystemPermissionProbes(Environment environment) : m_environment(std::move(environment)) {}

bool SystemPermissionProbes::microphoneAvailable()
{
    return !QMediaDevices::defaultAudioInput().isNull();
}

bool SystemPermissionProbes::accessibilityEnabled()
{
    const QDBusConnection &bus = m_environment.sessionBus;
    if (!bus.isConnected())
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(a11yService, a11yPath, propertiesInterface, QStringLiteral("Get"));
    get << a11yStatus << QStringLiteral("IsEnabled");
    const QDBusMessage enabled = callWithoutStarting(bus, get);
    if (enabled.type() != QDBusMessage::ReplyMessage || enabled.arguments().isEmpty()
        || !enabled.arguments().constFirst().value<QDBusVariant>().variant().toBool())
        return false;
    const QDBusMessage address = callWithoutStarting(
        bus, QDBusMessage::createMethodCall(a11yService, a11yPath, a11yService, QStringLiteral("GetAddress")));
    return address.type() == QDBusMessage::ReplyMessage && !address.arguments().isEmpty()
        && !address.arguments().constFirst().toString().isEmpty();
}

bool SystemPermissionProbes::inputMonitoringAvailable()
{
    // The same choice of source as the shortcut monitor makes.
    switch (m_environment.session) {
    case DesktopSessionKind::x11:
        // A display that has XInput2 keeps it; the poll need not reconnect.
        if (!m_xinput2Seen)
            m_xinput2Seen = X11KeySource::isUsable(m_environment.displayName);
        return m_xinput2Seen;
    case DesktopSessionKind::wayland:
        return EvdevKeySource::hasReadableKeyboard(m_environment.inputFolder);
    case DesktopSessionKind::none:
        break;
    }
    return false;
}

void SystemPermissionProbes::enableAccessibility()
{
    const QDBusConnection &bus = m_environment.sessionBus;
    if (!bus.isConnected())
        return;
    QDBusMessage set = QDBusMessage::createMethodCall(a11yService, a11yPath, propertiesInterface, QStringLiteral("Set"));
    set << a11yStatus << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(true));
    bus.call(set, QDBus::Block, enableTimeoutMs);
}

bool SystemPermissionProbes::keyboardControlAvailable()
{
    switch (m_environment.session) {
    case DesktopSessionKind::x11:
        return true;
    case DesktopSessionKind::wayland:
        return ::access(QFile::encodeName(m_environment.uinputDevice).constData(), W_OK) == 0;
    case DesktopSessionKind::none:
        break;
    }
    return false;
}
