#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/types.h>

// A child process that a cancelled task can stop from any thread. The child
// is started with posix_spawn, with GGML_NO_BACKTRACE set (its whisper.cpp
// starts no debugger when it aborts); its standard streams go to the null
// device unless the owner hands over descriptors before the start. Every
// started child is reaped: by a wait, or at the latest when this object is
// destroyed.
//
// A cancelled child gets SIGTERM (and SIGCONT, so a stopped one acts on it);
// one that is still there after killGrace gets SIGKILL. The escalation runs
// by itself when the object is owned by a shared_ptr, otherwise at the
// latest in the destructor.
class CancellableProcess : public std::enable_shared_from_this<CancellableProcess> {
public:
    static constexpr std::chrono::milliseconds killGrace{1500};

    CancellableProcess(const QString &executable, const QStringList &arguments);
    ~CancellableProcess();
    CancellableProcess(const CancellableProcess &) = delete;
    CancellableProcess &operator=(const CancellableProcess &) = delete;

    // The child's ends of the owner's pipes (-1: the null device). The
    // descriptors stay the owner's; call before launch().
    void setStandardInput(int fd) { m_stdin = fd; }
    void setStandardOutput(int fd) { m_stdout = fd; }
    void setStandardError(int fd) { m_stderr = fd; }

    // Throws CancellationError once cancelled, SystemError when the start fails.
    void launch();
    // launch(), then waits for the exit. Throws CancellationError when cancelled
    // (whatever the exit status) and the "could not complete" failure for a
    // status other than 0.
    void runToCompletion();
    // Waits until the child has exited, reaps it and returns the raw wait status.
    int waitForExit();
    // The same, giving up at `deadline`: none when the child still runs then.
    std::optional<int> waitForExit(std::chrono::steady_clock::time_point deadline);
    // Sets the cancelled flag and terminates the child while it runs (see
    // above). Never blocks; safe at any time, more than once, from any thread.
    void cancel();

    bool isCancelled() const;
    bool isRunning() const;
    pid_t pid() const;
    const QString &executable() const { return m_executable; }
    const QStringList &arguments() const { return m_arguments; }

    // SIGPIPE is ignored process-wide so a write to a dead child fails with
    // EPIPE instead of ending the application.
    static void ignoreSigpipe();

private:
    void reapLocked(int options);
    void killIfRunning();

    const QString m_executable;
    const QStringList m_arguments;
    int m_stdin = -1;
    int m_stdout = -1;
    int m_stderr = -1;

    mutable std::mutex m_lock;
    bool m_cancelled = false;
    pid_t m_pid = -1;
    bool m_reaped = false;
    int m_status = 0;
    bool m_escalating = false;
};

// A byte buffer written by one thread and read by another.
class LockedData {
public:
    void append(const QByteArray &bytes)
    {
        std::lock_guard lock(m_lock);
        m_storage.append(bytes);
    }
    QByteArray read() const
    {
        std::lock_guard lock(m_lock);
        return m_storage;
    }

private:
    mutable std::mutex m_lock;
    QByteArray m_storage;
};
