#pragma once

#include <QObject>

#include <chrono>
#include <vector>

// Keeps stopped audio outputs (sinks, sound effects and the devices they read)
// until the sound server can no longer call back into them, then deletes
// them. Qt 6.4's PulseAudio sink leaves a stream operation pending after
// stop() whose callback reaches the sink when it completes; deleting the sink
// at once crashes then, and so does deleting it after the application (and
// the sound backend) went. So a stopped output waits here for `lifetime`.
// When the holder goes (the shared one while the application still exists),
// it waits until the most recently stopped output has rested for `settle`,
// at most that long, and deletes everything still held. Used on the thread
// that made it and the outputs live on (the shared one: the main thread).
class RetiredAudioOutputs {
public:
    static constexpr std::chrono::milliseconds defaultLifetime{3000};
    static constexpr std::chrono::milliseconds defaultSettle{250};

    explicit RetiredAudioOutputs(std::chrono::milliseconds lifetime = defaultLifetime,
                                 std::chrono::milliseconds settle = defaultSettle);
    ~RetiredAudioOutputs();
    RetiredAudioOutputs(const RetiredAudioOutputs &) = delete;
    RetiredAudioOutputs &operator=(const RetiredAudioOutputs &) = delete;

    // The program's holder (kept by the open SharedObjectScope).
    static RetiredAudioOutputs &shared();

    // Takes over an output that has been stopped for `idleFor` (its parent
    // is dropped); it has that much less to wait.
    void retire(QObject *output, std::chrono::milliseconds idleFor = std::chrono::milliseconds(0));
    // Outputs still held.
    qsizetype count() const { return qsizetype(m_held.size()); }

private:
    struct Held {
        QObject *output;
        std::chrono::steady_clock::time_point stoppedAt;
    };

    // Drops `output` from the held ones; false when it was not held.
    bool forget(QObject *output);

    std::chrono::milliseconds m_lifetime;
    std::chrono::milliseconds m_settle;
    std::vector<Held> m_held;
    // Receives the held outputs' destroyed() and the lifetime timers.
    QObject m_context;
};
