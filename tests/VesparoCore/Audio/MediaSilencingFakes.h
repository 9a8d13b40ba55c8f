/*
 * Replaces the sound output and the media players with objects in memory, so the controller can be
 * tested without either. The fakes work on state held by shared pointers: a test keeps its own
 * pointers, sets the state up and can still read it after the controller has taken the fakes. A
 * setter records the request first and then changes the state if the sink or player accepts it. A
 * Gate called from a hook stops the worker at that point until the test lets it go on.
 */
#pragma once

#include "Platform/AudioOutputControl.h"
#include "Platform/MediaPlayers.h"

#include <QMap>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// Doubles of the output and the players. They are called on the
// controller's worker thread while the test reads them, so each keeps its
// state behind a lock. Only changes are written to `calls`
// ("mute speakers on", "volume speakers 0 0", "Pause org.mpris...").

struct FakeOutputState {
    // An empty optional stands for what cannot be told: no default sink, or an unknown mute state
    // or volume.
    std::optional<QString> defaultSink = QStringLiteral("speakers");
    std::optional<bool> muted = false;
    std::optional<QList<quint32>> volumes = QList<quint32>{32768, 32768};
    bool refusesMute = false;
    QStringList calls;
    // Runs (unlocked) at the start of every silence, restore or test that asks for the sink.
    std::function<void()> beforeDefaultOutput;
};

class FakeOutput : public AudioOutputControl {
public:
    explicit FakeOutput(std::shared_ptr<FakeOutputState> state, std::shared_ptr<std::mutex> lock)
        : m_state(std::move(state)), m_lock(std::move(lock))
    {
    }

    std::optional<QString> defaultOutput() override
    {
        std::function<void()> hook;
        {
            std::lock_guard guard(*m_lock);
            hook = m_state->beforeDefaultOutput;
        }
        // Run without the lock, which is not recursive and which the test needs while a hook holds
        // the worker. The sink is read afterwards, so a change made by the hook counts.
        if (hook)
            hook();
        std::lock_guard guard(*m_lock);
        return m_state->defaultSink;
    }
    std::optional<bool> isMuted(const QString &sink) override
    {
        std::lock_guard guard(*m_lock);
        // Only the default sink has a known state. Without a default sink no name matches, since a
        // string never equals an empty optional.
        return sink == m_state->defaultSink ? m_state->muted : std::nullopt;
    }
    std::optional<QList<quint32>> channelVolumes(const QString &sink) override
    {
        std::lock_guard guard(*m_lock);
        return sink == m_state->defaultSink ? m_state->volumes : std::nullopt;
    }
    bool setMuted(const QString &sink, bool muted) override
    {
        std::lock_guard guard(*m_lock);
        // Recorded before the refusal below, so a failed attempt shows up in the calls too.
        m_state->calls.append(QStringLiteral("mute %1 %2").arg(sink, muted ? "on" : "off"));
        if (m_state->refusesMute || sink != m_state->defaultSink)
            return false;
        m_state->muted = muted;
        return true;
    }
    bool setChannelVolumes(const QString &sink, const QList<quint32> &volumes) override
    {
        std::lock_guard guard(*m_lock);
        QStringList values;
        for (quint32 v : volumes)
            values.append(QString::number(v));
        m_state->calls.append(QStringLiteral("volume %1 %2").arg(sink, values.join(' ')));
        // refusesMute plays no part here, so the volume can still be set to 0 after a refused
        // mute.
        if (sink != m_state->defaultSink)
            return false;
        m_state->volumes = volumes;
        return true;
    }

private:
    std::shared_ptr<FakeOutputState> m_state;
    std::shared_ptr<std::mutex> m_lock;
};

struct FakePlayer {
    bool playing = true;
    bool keepsPlaying = false; // takes every command but never stops
    bool answers = true;       // false: every status question times out
};

struct FakePlayersState {
    QMap<QString, FakePlayer> players;
    QStringList calls;
};

class FakePlayers : public MediaPlayers {
public:
    explicit FakePlayers(std::shared_ptr<FakePlayersState> state, std::shared_ptr<std::mutex> lock)
        : m_state(std::move(state)), m_lock(std::move(lock))
    {
    }

    bool isRunning(const QString &busName) override
    {
        std::lock_guard guard(*m_lock);
        return m_state->players.contains(busName);
    }
    QStringList playerNames() override
    {
        std::lock_guard guard(*m_lock);
        // QMap keeps its keys sorted, so the order of the names does not depend on the order in
        // which a test added them.
        return m_state->players.keys();
    }
    std::optional<bool> isPlaying(const QString &busName, int) override
    {
        std::lock_guard guard(*m_lock);
        // contains() comes first because operator[] would insert a missing player, and a new
        // FakePlayer is playing.
        if (!m_state->players.contains(busName) || !m_state->players[busName].answers)
            return std::nullopt;
        return m_state->players[busName].playing;
    }
    bool pause(const QString &busName, int) override { return command("Pause", busName, false); }
    bool play(const QString &busName, int) override { return command("Play", busName, true); }
    bool playPause(const QString &busName, int) override
    {
        std::lock_guard guard(*m_lock);
        m_state->calls.append("PlayPause " + busName);
        if (!m_state->players.contains(busName))
            return false;
        FakePlayer &p = m_state->players[busName];
        if (!p.keepsPlaying)
            p.playing = !p.playing;
        return true;
    }

private:
    bool command(const char *name, const QString &busName, bool playing)
    {
        std::lock_guard guard(*m_lock);
        m_state->calls.append(QLatin1String(name) + ' ' + busName);
        if (!m_state->players.contains(busName))
            return false;
        FakePlayer &p = m_state->players[busName];
        // The command returns true even if the player plays on, so a caller learns that only by
        // asking isPlaying().
        if (!p.keepsPlaying)
            p.playing = playing;
        return true;
    }

    std::shared_ptr<FakePlayersState> m_state;
    std::shared_ptr<std::mutex> m_lock;
};

// A gate the worker waits at until the test opens it.
class Gate {
public:
    // Both flags stay set and each wait tests its flag, so it does not matter which thread comes
    // first. After open(), this and later calls return at once.
    void wait()
    {
        std::unique_lock guard(m_lock);
        m_reached = true;
        // Wakes waitUntilReached(). The wait below releases the lock, which lets open() take it.
        m_changed.notify_all();
        m_changed.wait(guard, [this] { return m_open; });
    }
    void waitUntilReached()
    {
        std::unique_lock guard(m_lock);
        m_changed.wait(guard, [this] { return m_reached; });
    }
    void open()
    {
        std::lock_guard guard(m_lock);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_reached = false;
    bool m_open = false;
};
