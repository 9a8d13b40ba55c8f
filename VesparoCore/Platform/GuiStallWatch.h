#pragma once

#include <QList>
#include <QObject>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

// Measures how long the thread it was made on (the GUI thread) keeps a
// posted event waiting. A probe thread of its own posts one queued call at a
// time, `interval` after the previous one was answered, and times each wait;
// waits longer than `threshold` are kept as stalls, on TakeTiming's monotonic
// clock so they can be set beside a take's stage stamps. For benchmarks and
// diagnostics: it wakes the GUI thread every interval.
//
// Made and destroyed on the thread it watches; the figures may be read from
// any thread. A stall still going on is counted once it ends.
class GuiStallWatch {
public:
    struct Stall {
        double startMs = 0;  // when the unanswered event was posted
        double lengthMs = 0; // how long it waited
    };

    explicit GuiStallWatch(std::chrono::milliseconds interval = std::chrono::milliseconds(5),
                           std::chrono::milliseconds threshold = std::chrono::milliseconds(20));
    ~GuiStallWatch();
    GuiStallWatch(const GuiStallWatch &) = delete;
    GuiStallWatch &operator=(const GuiStallWatch &) = delete;

    // Forgets every stall measured so far.
    void reset();
    // The stalls in the order they ended.
    QList<Stall> stalls() const;
    std::optional<Stall> longest() const;
    // The longest wait of any probe (also those under the threshold), in ms.
    double longestWaitMs() const;

private:
    struct State;
    void probe();

    std::shared_ptr<State> m_state;
    std::unique_ptr<QObject> m_receiver;
    std::thread m_thread;
};
