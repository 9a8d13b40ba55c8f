#pragma once

#include "Platform/MediaPlayers.h"

#include <QDBusConnection>

// Media players through MPRIS (org.mpris.MediaPlayer2.Player on
// /org/mpris/MediaPlayer2) over D-Bus. Every call is a blocking call with a
// time-out; a player that answers late counts as no answer. The calls may
// come from any thread (QDBusConnection is thread-safe).
class MprisMediaPlayers : public MediaPlayers {
public:
    static constexpr const char *busNamePrefix = "org.mpris.MediaPlayer2.";

    // Without a connection: the session bus.
    MprisMediaPlayers();
    explicit MprisMediaPlayers(const QDBusConnection &connection);

    bool isRunning(const QString &busName) override;
    QStringList playerNames() override;
    std::optional<bool> isPlaying(const QString &busName, int timeoutMs) override;
    bool pause(const QString &busName, int timeoutMs) override;
    bool play(const QString &busName, int timeoutMs) override;
    bool playPause(const QString &busName, int timeoutMs) override;

private:
    bool command(const QString &busName, const QString &method, int timeoutMs);

    QDBusConnection m_connection;
};
