#include "Platform/ChildProcesses.h"

#include <QProcess>

#include <algorithm>
#include <csignal>

#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Through syscall(): Debian 12's <sys/pidfd.h> declares its wrappers without
// C linkage.
int openPidfd(pid_t pid)
{
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

void killThroughPidfd(int pidfd)
{
    ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
}

} // namespace

ChildProcesses::~ChildProcesses()
{
    for (const Child &child : m_children)
        ::close(child.pidfd);
}

void ChildProcesses::endWithStartingThread(QProcess &process)
{
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The program may have ended before the request took hold.
        if (::getppid() != parent)
            ::_exit(127);
    });
}

bool ChildProcesses::add(qint64 pid)
{
    if (pid <= 0)
        return !m_ended.load();
    const std::lock_guard lock(m_mutex);
    if (m_ended.load()) {
        // Not reaped yet, so the pid is still this child's.
        ::kill(pid_t(pid), SIGKILL);
        return false;
    }
    // Without a pidfd (a kernel before 5.3, no file handle left) the child
    // cannot be ended from another thread; it still ends at its own time-out.
    const int pidfd = openPidfd(pid_t(pid));
    if (pidfd >= 0)
        m_children.push_back({pid, pidfd});
    return true;
}

void ChildProcesses::remove(qint64 pid)
{
    const std::lock_guard lock(m_mutex);
    const auto found =
        std::find_if(m_children.begin(), m_children.end(), [pid](const Child &child) { return child.pid == pid; });
    if (found == m_children.end())
        return;
    ::close(found->pidfd);
    m_children.erase(found);
}

void ChildProcesses::end()
{
    m_ended.store(true);
    const std::lock_guard lock(m_mutex);
    for (const Child &child : m_children)
        killThroughPidfd(child.pidfd);
}
