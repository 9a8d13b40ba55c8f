#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <pthread.h>

// Makes sure the program ends soon after it was asked to (SIGTERM at logout,
// Ctrl+C, Quit). It is armed when a quit begins; when the program has not
// reported within the grace period that its shutdown finished (the main
// thread stuck in a call that never returns, or a shutdown step that does not
// end), the watchdog's own thread runs the last work it was given (putting
// back what media silencing changed on the output) for at most `lastWork`
// and ends the process at once with a non-zero status, after printing where
// the main thread was on standard error. None of the program's other code
// runs then, so what it keeps on disk (a take's journal) stays as it is for
// the next start.
//
// Every member may be called from any thread, also the signal watcher's.
class ShutdownWatchdog {
public:
    struct Timing {
        std::chrono::milliseconds grace{2000};
        std::chrono::milliseconds lastWork{700};
        // At most this long for the main thread to print its stack.
        std::chrono::milliseconds stackReport{300};
    };
    // Ends the process with a status.
    using End = std::function<void(int status)>;

    // The build's timing: a longer grace in an instrumented build.
    static Timing defaultTiming();

    // Ends with _exit(), after printing the main thread's stack.
    explicit ShutdownWatchdog(Timing timing = defaultTiming());
    // Ends with `end`, printing nothing.
    ShutdownWatchdog(Timing timing, End end);
    // Stands down (as shutdownFinished()) and waits for its thread.
    ~ShutdownWatchdog();
    ShutdownWatchdog(const ShutdownWatchdog &) = delete;
    ShutdownWatchdog &operator=(const ShutdownWatchdog &) = delete;

    // The work run before the process is ended; replaces the earlier one.
    void setLastWork(std::function<void()> work);
    // A quit began: the grace period starts now, unless it runs already.
    // `signalNumber` is the signal that asked for it, or 0.
    void arm(int signalNumber);
    // A shutdown step found that it cannot finish: last work and end now,
    // without waiting for the grace period. Returns only when `End` does.
    void endNow();
    // The shutdown finished; nothing more happens.
    void shutdownFinished();

    // 128 + the signal, as a shell reports a program ended by it; 1 without one.
    static int exitStatusFor(int signalNumber);

private:
    void watch();
    // Runs the last work on a thread of its own, waiting for it at most `lastWork`.
    void runLastWork(std::function<void()> work);

    const Timing m_timing;
    const End m_end;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::function<void()> m_lastWork;
    bool m_armed = false;
    bool m_endNow = false;
    bool m_finished = false;
    bool m_ended = false;
    int m_signal = 0;
    std::chrono::steady_clock::time_point m_deadline;
    // The thread that made the watchdog (the main thread), whose stack is
    // printed when the grace period runs out.
    const pthread_t m_watched;
    bool m_reportStack = false;
    std::thread m_thread;
};
