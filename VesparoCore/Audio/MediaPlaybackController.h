#pragma once

#include "Audio/MediaSilencing.h"
#include "Platform/AudioOutputControl.h"
#include "Platform/MediaPlayers.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// Keeps the computer's own sound out of the microphone while the user
// dictates: a silence mutes the default output (or turns its volume to 0 when
// it refuses muting) and pauses the media players that play; the restore puts
// back exactly that: the same output's mute state and per-channel volume, and
// play on each player it paused. Everything is best effort and nothing fails.
//
// Threads: callable from any thread; all work with the output and the players
// runs on one serial worker thread of the controller, in the order it was
// asked for. One lock guards the generation counter and the two recorded
// fields and is never held while waiting. The futures finish on the thread
// the controller lives on (the main thread), so that thread's event loop
// must run for them to finish.
//
// A silence counts only while no restore, cancel or newer silence came after
// it started; a silence that became stale undoes its own changes (output and
// players) as soon as it is done, before any later work runs.
//
// At the end of a run, finish() lets the queued work (the last restore) run
// within a time limit; should that fail, outputRestorer() still puts the
// output back from another thread.
class MediaPlaybackController : public QObject, public MediaSilencing {
    Q_OBJECT
public:
    // Waits between steps (milliseconds, on the worker thread); tests pass one that does not wait.
    using Wait = std::function<void(int milliseconds)>;
    // Where the two diagnostic lines go; by default the application's log.
    using LogLine = std::function<void(const QString &line)>;

    // The second named player; the first one has no counterpart here and never runs.
    static constexpr const char *spotifyBusName = "org.mpris.MediaPlayer2.spotify";

    MediaPlaybackController(std::unique_ptr<AudioOutputControl> output, std::unique_ptr<MediaPlayers> players,
                            Wait wait = {}, LogLine log = {}, QObject *parent = nullptr);
    // Lets the work already asked for run to its end (as finish() does, but
    // without a limit), then stops the worker.
    ~MediaPlaybackController() override;

    // The controller of the application (pactl and the session bus), made on
    // first use and kept by the open SharedObjectScope.
    static MediaPlaybackController &shared();

    // Ends the worker: the work already asked for still runs, but a silence
    // pauses no player it has not reached yet, and one that has not started
    // and is already stale does nothing. Work asked for later is dropped
    // (its future is cancelled). True when the worker stopped within `limit`.
    bool finish(std::chrono::milliseconds limit);

    // Puts back, on the calling thread, every output change that silencing
    // made and has not undone yet (its exact mute state and channel volumes),
    // whatever the worker is doing. Callable from any thread, also after the
    // controller is gone; bounded by the output's own time-outs. For a run
    // that cannot end normally.
    std::function<void()> outputRestorer() const;

    QFuture<void> silenceForDictation() override;
    void restoreAfterDictation() override;
    void cancelPendingPause() override;
    QFuture<bool> isMediaPlaying() override;

private:
    enum class TargetKind { music, spotify, nowPlaying };
    struct PausedTarget {
        TargetKind kind;
        QString busName;
        QString logName() const;
        bool operator==(const PausedTarget &) const = default;
    };
    struct OutputSnapshot {
        QString sink;
        bool wasMuted = false;
        std::optional<QList<quint32>> volumes;
        bool operator==(const OutputSnapshot &) const = default;
    };
    // Per sink, its state from before the first change not undone yet. Noted
    // before the output is touched, so a change still in flight is covered.
    struct OutputLedger {
        std::mutex lock;
        QList<OutputSnapshot> changed;
        void noteChange(const OutputSnapshot &before);
        void noteRestored(const OutputSnapshot &restored);
        QList<OutputSnapshot> takeAll();
    };
    struct SilenceResult {
        QList<PausedTarget> paused;
        bool didMuteOutput = false;
        std::optional<OutputSnapshot> snapshot;
    };
    struct NamedPlayer {
        TargetKind kind;
        QString busName; // empty: no counterpart here
    };

    // Worker thread only.
    SilenceResult performSilence();
    QList<PausedTarget> detectAndPausePlayers();
    void restoreOutput(const OutputSnapshot &snapshot);
    static void putBack(AudioOutputControl &output, const OutputSnapshot &snapshot);
    void resumePlayers(const QList<PausedTarget> &targets);
    bool performPlayingTest();
    QStringList nowPlayingCandidates();

    bool isStale(quint64 generation);
    // Records a current result or, for a stale one, undoes it at once.
    void applySilenceResult(const SilenceResult &result, quint64 generation);
    void enqueue(std::function<void()> job);
    void quitWhenIdle();
    static QList<NamedPlayer> namedPlayers();

    // Shared with outputRestorer(), which may run on another thread.
    std::shared_ptr<AudioOutputControl> m_output;
    std::shared_ptr<OutputLedger> m_ledger = std::make_shared<OutputLedger>();
    std::unique_ptr<MediaPlayers> m_players;
    Wait m_wait;
    LogLine m_log;

    std::mutex m_stateLock;
    quint64 m_pauseGeneration = 0;
    QList<PausedTarget> m_pausedTargets;
    std::optional<OutputSnapshot> m_savedOutput;

    QThread m_workThread;
    QObject *m_workContext = nullptr; // lives on m_workThread
    std::atomic<int> m_pendingJobs{0};
    // Set by finish(): no more work is taken, and silences cut short.
    std::atomic<bool> m_closing{false};
};
