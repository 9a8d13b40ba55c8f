#include "DesktopColorScheme.h"

#include "Common/SharedObjectScope.h"
#include "Platform/Portal/PortalRegistry.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>

#include <memory>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

// A portal that is started on demand may take a while to answer.
constexpr int readTimeoutMs = 25000;

// Read() wraps the value in one variant more than SettingChanged does.
QVariant unwrapped(QVariant value)
{
    for (int depth = 0; depth < 4 && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
        value = value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

DesktopColorScheme::DesktopColorScheme(const QDBusConnection &bus, const QPalette &platformPalette, QObject *parent)
    : QObject(parent), m_bus(bus),
      m_fallback(paletteIsDark(platformPalette) ? ColorScheme::dark : ColorScheme::light)
{
    if (!m_bus.isConnected())
        return;
    // Only the portal's own signals: the service name ties them to its owner.
    // The slot's argument type must be known by name before the first connect.
    qRegisterMetaType<QDBusVariant>("QDBusVariant");
    if (!m_bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                       SLOT(onSettingChanged(QString, QString, QDBusVariant))))
        qWarning("Quilvo: Cannot follow the desktop's colour scheme: %s", qPrintable(m_bus.lastError().message()));
    readPortal();
}

DesktopColorScheme::DesktopColorScheme(ColorScheme fixed, QObject *parent)
    : QObject(parent), m_bus(QString()), m_fixed(fixed), m_isFixed(true)
{
}

ColorScheme DesktopColorScheme::scheme() const
{
    if (m_isFixed)
        return m_fixed;
    return m_portalScheme.value_or(m_fallback.value_or(ColorScheme::light));
}

std::optional<ColorScheme> DesktopColorScheme::schemeFromPortalValue(const QVariant &value)
{
    const QVariant plain = unwrapped(value);
    bool ok = false;
    const uint number = plain.toUInt(&ok);
    if (!ok)
        return std::nullopt;
    if (number == 1)
        return ColorScheme::dark;
    if (number == 2)
        return ColorScheme::light;
    return std::nullopt;
}

bool DesktopColorScheme::paletteIsDark(const QPalette &palette)
{
    return palette.color(QPalette::Active, QPalette::WindowText).lightness()
        > palette.color(QPalette::Active, QPalette::Window).lightness();
}

QDBusMessage DesktopColorScheme::readMessage()
{
    QDBusMessage read = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface,
                                                       QStringLiteral("Read"));
    read << appearanceNamespace << colorSchemeKey;
    return read;
}

void DesktopColorScheme::readPortal()
{
    // A call that overtook the application id's registration would make the
    // portal refuse the id.
    if (PortalRegistry *registry = PortalRegistry::of(m_bus)) {
        registry->whenSettled(this, [this] { sendRead(); });
        return;
    }
    sendRead();
}

void DesktopColorScheme::sendRead()
{
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(readMessage(), readTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusMessage reply = call->reply();
        // A change announced meanwhile is newer than this answer.
        if (!m_heardChange && reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            takePortalValue(schemeFromPortalValue(reply.arguments().constFirst()));
    });
}

void DesktopColorScheme::onSettingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value)
{
    if (nameSpace != appearanceNamespace || key != colorSchemeKey)
        return;
    m_heardChange = true;
    takePortalValue(schemeFromPortalValue(value.variant()));
}

void DesktopColorScheme::takePortalValue(const std::optional<ColorScheme> &scheme)
{
    const ColorScheme before = this->scheme();
    m_portalScheme = scheme;
    if (this->scheme() != before)
        emit schemeChanged(this->scheme());
}

DesktopColorScheme &DesktopColorScheme::shared()
{
    return SharedObjectScope::instance<DesktopColorScheme>(
        [] { return std::make_unique<DesktopColorScheme>(QDBusConnection::sessionBus(), QGuiApplication::palette()); });
}

void DesktopColorScheme::installShared(std::unique_ptr<DesktopColorScheme> source)
{
    SharedObjectScope::install(std::move(source));
}
