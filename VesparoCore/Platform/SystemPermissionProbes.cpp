#include "SystemPermissionProbes.h"

#include "Platform/AudioDeviceList.h"
#include "Platform/Evdev/EvdevKeySource.h"
#include "Platform/X11/X11KeySource.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QFile>

#include <unistd.h>

namespace {

constexpr int probeTimeoutMs = 500;
// Enabling may start the bus launcher first.
constexpr int enableTimeoutMs = 2000;

const QString a11yService = QStringLiteral("org.a11y.Bus");
const QString a11yPath = QStringLiteral("/org/a11y/bus");
const QString a11yStatus = QStringLiteral("org.a11y.Status");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

bool isTrue(const QDBusMessage &reply)
{
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
        && reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

} // namespace

SystemPermissionProbes::SystemPermissionProbes() : SystemPermissionProbes(Environment{}) {}

SystemPermissionProbes::SystemPermissionProbes(Environment environment)
    : m_environment(std::move(environment)), m_replies(std::make_unique<QObject>())
{
    // The sound server's first answer, or a device plugged in later, is news
    // when it changes what the last look said.
    QObject::connect(&AudioDeviceList::shared(), &AudioDeviceList::changed, m_replies.get(), [this] {
        if (m_microphone && *m_microphone != AudioDeviceList::shared().hasDefaultInput().value_or(false))
            announceChange();
    });
}

SystemPermissionProbes::~SystemPermissionProbes() = default;

bool SystemPermissionProbes::microphoneAvailable()
{
    // A sound server that has not answered yet offers nothing yet.
    m_microphone = AudioDeviceList::shared().hasDefaultInput().value_or(false);
    return *m_microphone;
}

void SystemPermissionProbes::send(const QDBusMessage &message, int timeoutMs,
                                  std::function<void(const QDBusMessage &reply)> done)
{
    auto *watcher = new QDBusPendingCallWatcher(m_environment.sessionBus.asyncCall(message, timeoutMs), m_replies.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, m_replies.get(),
                     [watcher, done = std::move(done)] {
                         watcher->deleteLater();
                         done(watcher->reply());
                     });
}

void SystemPermissionProbes::readAccessibility(std::function<void(bool enabled)> done)
{
    if (!m_environment.sessionBus.isConnected()) {
        done(false);
        return;
    }
    QDBusMessage get = QDBusMessage::createMethodCall(a11yService, a11yPath, propertiesInterface, QStringLiteral("Get"));
    get << a11yStatus << QStringLiteral("IsEnabled");
    get.setAutoStartService(false);
    send(get, probeTimeoutMs, [this, done = std::move(done)](const QDBusMessage &enabled) mutable {
        if (!isTrue(enabled)) {
            done(false);
            return;
        }
        QDBusMessage address = QDBusMessage::createMethodCall(a11yService, a11yPath, a11yService,
                                                              QStringLiteral("GetAddress"));
        address.setAutoStartService(false);
        send(address, probeTimeoutMs, [done = std::move(done)](const QDBusMessage &reply) {
            done(reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                 && !reply.arguments().constFirst().toString().isEmpty());
        });
    });
}

void SystemPermissionProbes::learnAccessibility(bool enabled)
{
    if (enabled == m_accessibility)
        return;
    m_accessibility = enabled;
    announceChange();
}

bool SystemPermissionProbes::accessibilityEnabled()
{
    if (!m_accessibilityAsked) {
        m_accessibilityAsked = true;
        readAccessibility([this](bool enabled) {
            m_accessibilityAsked = false;
            learnAccessibility(enabled);
        });
    }
    return m_accessibility;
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
    turnOnAccessibility([](bool) {});
}

void SystemPermissionProbes::turnOnAccessibility(std::function<void(bool enabled)> done)
{
    if (!m_environment.sessionBus.isConnected()) {
        done(false);
        return;
    }
    QDBusMessage set = QDBusMessage::createMethodCall(a11yService, a11yPath, propertiesInterface, QStringLiteral("Set"));
    set << a11yStatus << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(true));
    send(set, enableTimeoutMs, [this, done = std::move(done)](const QDBusMessage &) mutable {
        readAccessibility([this, done = std::move(done)](bool enabled) {
            learnAccessibility(enabled);
            done(enabled);
        });
    });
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
