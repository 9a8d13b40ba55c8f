#include "Account/DeviceIdentity.h"

#include "Localization/LocalizedStrings.h"
#include "Platform/PreferencesStore.h"
#include "Platform/PrivateFiles.h"
#include "Platform/UuidText.h"

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QSysInfo>

namespace {

// hostnamed is activated on demand; a bus that does not answer quickly must
// not hold up the caller.
constexpr int hostnamedTimeoutMs = 500;

} // namespace

DeviceIdentity::DeviceIdentity() : DeviceIdentity(Sources{}) {}

DeviceIdentity::DeviceIdentity(Sources sources) : m_sources(std::move(sources)) {}

std::optional<QString> DeviceIdentity::sessionDeviceHash() const
{
    return hash(QLatin1String(hashPrefix));
}

std::optional<QString> DeviceIdentity::hash(const QString &salt) const
{
    std::optional<QString> identifier = platformUUID();
    if (!identifier)
        identifier = fallbackUUID();
    if (!identifier || identifier->isEmpty())
        return std::nullopt;
    const QByteArray digest = QCryptographicHash::hash((salt + *identifier).toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex());
}

std::optional<QString> DeviceIdentity::platformUUID() const
{
    // A machine id is 33 bytes; anything much longer is not one.
    QByteArray bytes;
    if (PrivateFiles::readAll(m_sources.machineIdPath, bytes, 4096) != 0)
        return std::nullopt;
    return QString::fromUtf8(bytes).trimmed();
}

std::optional<QString> DeviceIdentity::fallbackUUID() const
{
    if (!m_sources.preferences)
        return std::nullopt;
    const QString key = QLatin1String(fallbackKey);
    if (const std::optional<QString> stored = m_sources.preferences->string(key); stored && !stored->isEmpty())
        return stored;
    const QString made = uuidText(QUuid::createUuid());
    m_sources.preferences->setString(key, made);
    return made;
}

QString DeviceIdentity::deviceLabel() const
{
    if (m_sources.prettyHostname) {
        if (const std::optional<QString> pretty = m_sources.prettyHostname()) {
            const QString trimmed = pretty->trimmed();
            if (!trimmed.isEmpty())
                return trimmed;
        }
    }
    if (m_sources.hostName) {
        const QString trimmed = m_sources.hostName().trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return LocalizedStrings::linuxWording(QStringLiteral("This Mac"));
}

std::optional<QString> DeviceIdentity::hostnamedPrettyHostname()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.hostname1"), QStringLiteral("/org/freedesktop/hostname1"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.freedesktop.hostname1") << QStringLiteral("PrettyHostname");
    const QDBusMessage reply = bus.call(call, QDBus::Block, hostnamedTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    const QVariant value = reply.arguments().constFirst().value<QDBusVariant>().variant();
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

QString DeviceIdentity::systemHostName()
{
    return QSysInfo::machineHostName();
}
