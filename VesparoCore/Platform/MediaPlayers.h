#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Media players on the session bus, addressed by their bus names. Every call
// waits at most its time-out (or about a second where it takes none) and may
// come from any one thread at a time.
class MediaPlayers {
public:
    virtual ~MediaPlayers() = default;

    // Whether the bus name has an owner (the player runs).
    virtual bool isRunning(const QString &busName) = 0;
    // The bus names of every player that can be asked, sorted.
    virtual QStringList playerNames() = 0;
    // Whether the player says it is playing; nothing when it gives no answer
    // within the time-out.
    virtual std::optional<bool> isPlaying(const QString &busName, int timeoutMs) = 0;
    // Each true when the player took the command within the time-out.
    virtual bool pause(const QString &busName, int timeoutMs) = 0;
    virtual bool play(const QString &busName, int timeoutMs) = 0;
    virtual bool playPause(const QString &busName, int timeoutMs) = 0;
};
