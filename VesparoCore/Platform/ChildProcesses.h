#pragma once

#include <QtGlobal>

#include <atomic>
#include <mutex>
#include <vector>

class QProcess;

// The child processes that one piece of work has started, so that another
// thread can end them all at once: a thread that waits for one of them gets
// its answer (the child killed) without waiting out the child's own time-out.
// Each child is held by a pidfd, so a child that its QProcess reaped in the
// meantime is never mistaken for a process that got its pid since. Any
// thread.
class ChildProcesses {
public:
    ChildProcesses() = default;
    ~ChildProcesses();
    ChildProcesses(const ChildProcesses &) = delete;
    ChildProcesses &operator=(const ChildProcesses &) = delete;

    // Makes the child of `process` die (SIGKILL) when the thread that starts
    // it ends, and so with the program, however it ends. Only for a thread
    // that waits for its child or outlives it. Call before start().
    static void endWithStartingThread(QProcess &process);

    // Takes in the started, not yet reaped child `pid`. False when end()
    // came first: then the child has been killed.
    bool add(qint64 pid);
    // The child was reaped; it is no longer ended by end().
    void remove(qint64 pid);
    // Kills every child taken in, and every one taken in from now on.
    void end();
    bool ended() const { return m_ended.load(); }

private:
    struct Child {
        qint64 pid;
        int pidfd;
    };
    std::atomic<bool> m_ended{false};
    std::mutex m_mutex;
    std::vector<Child> m_children;
};
