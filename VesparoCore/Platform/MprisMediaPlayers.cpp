#include "Platform/MprisMediaPlayers.h"

#include <QDBusMessage>
#include <QDBusVariant>

#include <algorithm>

namespace {

constexpr int busTimeoutMs = 1000;

QString objectPath()
{
    return QStringLiteral("/org/mpris/MediaPlayer2");
}

QString playerInterface()
{
    return QStringLiteral("org.mpris.MediaPlayer2.Player");
}

QDBusMessage busCall(const QString &method)
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                          QStringLiteral("org.freedesktop.DBus"), method);
}

bool isPlayerName(const QString &name)
{
    return name.startsWith(QLatin1String(MprisMediaPlayers::busNamePrefix))
        && name.size() > qsizetype(qstrlen(MprisMediaPlayers::busNamePrefix));
}

} // namespace

MprisMediaPlayers::MprisMediaPlayers() : m_connection(QDBusConnection::sessionBus()) {}

MprisMediaPlayers::MprisMediaPlayers(const QDBusConnection &connection) : m_connection(connection) {}

bool MprisMediaPlayers::isRunning(const QString &busName)
{
    if (!isPlayerName(busName) || !m_connection.isConnected())
        return false;
    QDBusMessage call = busCall(QStringLiteral("NameHasOwner"));
    call << busName;
    const QDBusMessage reply = m_connection.call(call, QDBus::Block, busTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
        && reply.arguments().constFirst().toBool();
}

QStringList MprisMediaPlayers::playerNames()
{
    if (!m_connection.isConnected())
        return {};
    const QDBusMessage reply = m_connection.call(busCall(QStringLiteral("ListNames")), QDBus::Block, busTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    QStringList names;
    for (const QString &name : reply.arguments().constFirst().toStringList()) {
        if (isPlayerName(name))
            names.append(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<bool> MprisMediaPlayers::isPlaying(const QString &busName, int timeoutMs)
{
    if (!isPlayerName(busName) || !m_connection.isConnected())
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(busName, objectPath(), QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    call << playerInterface() << QStringLiteral("PlaybackStatus");
    const QDBusMessage reply = m_connection.call(call, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    const QVariant status = reply.arguments().constFirst().value<QDBusVariant>().variant();
    if (status.typeId() != QMetaType::QString)
        return std::nullopt;
    return status.toString() == QLatin1String("Playing");
}

bool MprisMediaPlayers::pause(const QString &busName, int timeoutMs)
{
    return command(busName, QStringLiteral("Pause"), timeoutMs);
}

bool MprisMediaPlayers::play(const QString &busName, int timeoutMs)
{
    return command(busName, QStringLiteral("Play"), timeoutMs);
}

bool MprisMediaPlayers::playPause(const QString &busName, int timeoutMs)
{
    return command(busName, QStringLiteral("PlayPause"), timeoutMs);
}

bool MprisMediaPlayers::command(const QString &busName, const QString &method, int timeoutMs)
{
    if (!isPlayerName(busName) || !m_connection.isConnected())
        return false;
    const QDBusMessage call = QDBusMessage::createMethodCall(busName, objectPath(), playerInterface(), method);
    return m_connection.call(call, QDBus::Block, timeoutMs).type() == QDBusMessage::ReplyMessage;
}
