#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

// Asks the running app for the introspection of its object on the session
// bus every 100 ms, from a thread of its own, as the desktop or a second
// start of the app would call it. The app answers on its GUI thread, so a
// slow answer is a GUI thread that did not serve its event loop.
//
// Answers count from the app's first answer after each start (what the app
// builds before its event loop runs comes first; its length is kept apart)
// until the test asks the app to end. A call still waiting counts with the
// time it has waited so far.
//
// The time the threads a call passes through spent waiting for a CPU during
// it (the kernel's schedstat) is taken off it: the app's GUI thread, and on
// the way there and back the bus daemon, the D-Bus threads of the app and of
// this process and the watch's own thread. On a machine shared by busy
// builds that is the machine's doing, not the app's. The report gives each.
class ResponsivenessWatch {
public:
    struct Stall {
        double ms = 0;        // the wait, less the GUI thread's wait for a CPU
        double startedAt = 0; // monotonic ms (TakeTiming::nowMs)
        QString activity;     // what the test was doing then
        double ranMs = -1;    // the GUI thread on a CPU meanwhile (-1: unknown)
        double queuedMs = -1; // ... and waiting for one
        double passingQueuedMs = -1; // the other threads on the call's way, waiting for a CPU
    };

    // The activity names of a test starting the app begin with this.
    static constexpr QLatin1StringView startingActivity{"starting the app"};

    // `busProcess`: the bus daemon's process (0: unknown).
    ResponsivenessWatch(const QString &busAddress, qint64 busProcess);
    ~ResponsivenessWatch();
    ResponsivenessWatch(const ResponsivenessWatch &) = delete;
    ResponsivenessWatch &operator=(const ResponsivenessWatch &) = delete;

    // The app is being started; its first answer begins the count.
    void appStarting();
    // The app's process, whose main thread is its GUI thread.
    void setProcess(qint64 pid);
    // The app is asked to end; answers from now on do not count.
    void appStopping();
    // Names what the test is doing, for the report of a stall.
    void setActivity(const QString &activity);

    // The slowest counted answer (or the call still waiting, if slower).
    Stall longest() const;
    // The slowest counted answer while the test was not starting the app.
    Stall longestAfterStart() const;
    int answers() const;
    // Counted answers in a row, up to the latest, that each took at most
    // `quickAnswerMs`: a GUI thread with nothing left to do.
    int quickAnswersInARow() const;
    static constexpr double quickAnswerMs = 50;
    // From the latest start to the app's first answer, once it answered.
    std::optional<double> firstAnswerMs() const;

private:
    enum class Phase { stopped, starting, running };

    void run(const QString &busAddress);
    // On a CPU and waiting for one, in ms, since the thread began.
    struct CpuTimes {
        double ran = 0;
        double queued = 0;
    };
    std::optional<CpuTimes> guiThreadTimes() const;
    // Waiting for a CPU so far, in ms, of each thread a call passes through
    // besides the GUI thread, by its task folder.
    QHash<QString, double> passingQueuedMs() const;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_quit = false;
    Phase m_phase = Phase::stopped;
    std::uint64_t m_generation = 0;
    double m_startedAt = 0;
    qint64 m_pid = 0;
    qint64 m_busPid = 0;
    qint64 m_watchThread = 0;
    std::optional<double> m_firstAnswerMs;
    // The task folders passingQueuedMs() reads, when listed and for which app.
    mutable QStringList m_passingThreads;
    mutable double m_passingListedAt = 0;
    mutable qint64 m_passingPid = -1;
    mutable bool m_passingHasApp = false;
    QString m_activity;
    std::optional<Stall> m_waiting;
    Stall m_longest;
    Stall m_longestAfterStart;
    int m_answers = 0;
    int m_quickInARow = 0;
    std::thread m_thread;
};
