#include "CancellableProcess.h"

#include "Common/DictationError.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

class SpawnSetup {
public:
    SpawnSetup()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

} // namespace

void CancellableProcess::ignoreSigpipe()
{
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

CancellableProcess::CancellableProcess(const QString &executable, const QStringList &arguments)
    : m_executable(executable), m_arguments(arguments)
{
    ignoreSigpipe();
}

CancellableProcess::~CancellableProcess()
{
    std::lock_guard lock(m_lock);
    if (m_pid <= 0 || m_reaped)
        return;
    ::kill(m_pid, SIGTERM);
    ::kill(m_pid, SIGCONT);
    // Give the child a moment to end by itself, then make sure it does.
    for (int i = 0; i < 100 && !m_reaped; ++i) {
        reapLocked(WNOHANG);
        if (!m_reaped)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!m_reaped) {
        ::kill(m_pid, SIGKILL);
        reapLocked(0);
    }
}

void CancellableProcess::reapLocked(int options)
{
    int status = 0;
    pid_t result;
    do {
        result = ::waitpid(m_pid, &status, options);
    } while (result < 0 && errno == EINTR);
    if (result == m_pid) {
        m_reaped = true;
        m_status = status;
    } else if (result < 0) {
        // Someone else reaped it (ECHILD): nothing left to wait for.
        m_reaped = true;
        m_status = 0;
    }
}

void CancellableProcess::launch()
{
    std::lock_guard lock(m_lock);
    if (m_cancelled)
        throw CancellationError();
    if (m_pid > 0)
        throw SystemError(QStringLiteral("The process was already started."));

    const QByteArray program = QFile::encodeName(m_executable);
    std::vector<QByteArray> argumentBytes;
    argumentBytes.push_back(program);
    for (const QString &argument : m_arguments)
        argumentBytes.push_back(argument.toUtf8());
    std::vector<char *> argv;
    for (QByteArray &bytes : argumentBytes)
        argv.push_back(bytes.data());
    argv.push_back(nullptr);

    SpawnSetup setup;
    const int targets[3] = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
    const int given[3] = {m_stdin, m_stdout, m_stderr};
    for (int i = 0; i < 3; ++i) {
        if (given[i] >= 0)
            posix_spawn_file_actions_adddup2(&setup.actions, given[i], targets[i]);
        else
            posix_spawn_file_actions_addopen(&setup.actions, targets[i], "/dev/null", i == 0 ? O_RDONLY : O_WRONLY,
                                             0);
    }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Nothing else of ours leaks into the child, whatever was opened without O_CLOEXEC.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
#endif
    // The child gets default signal handling and an empty mask, whatever
    // this process ignores or blocks.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    sigset_t emptyMask;
    sigemptyset(&emptyMask);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    posix_spawnattr_setsigmask(&setup.attributes, &emptyMask);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    // ggml attaches gdb to a whisper.cpp program that aborts, to print its
    // stack, unless this is set: a child of ours ends at once instead.
    static char noBacktrace[] = "GGML_NO_BACKTRACE=1";
    std::vector<char *> environment;
    for (char **entry = environ; *entry; ++entry) {
        if (std::strncmp(*entry, "GGML_NO_BACKTRACE=", 18) != 0)
            environment.push_back(*entry);
    }
    environment.push_back(noBacktrace);
    environment.push_back(nullptr);

    pid_t pid = -1;
    const int error =
        ::posix_spawn(&pid, program.constData(), &setup.actions, &setup.attributes, argv.data(), environment.data());
    if (error != 0)
        throw SystemError::fromErrno(error, QStringLiteral("Could not start ") + m_executable);
    m_pid = pid;
}

int CancellableProcess::waitForExit()
{
    pid_t pid;
    {
        std::lock_guard lock(m_lock);
        if (m_pid <= 0)
            throw SystemError(QStringLiteral("The process was not started."));
        if (m_reaped)
            return m_status;
        pid = m_pid;
    }
    // Wait without reaping, so cancel() never signals a recycled process id.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    std::lock_guard lock(m_lock);
    if (!m_reaped)
        reapLocked(0);
    return m_status;
}

std::optional<int> CancellableProcess::waitForExit(std::chrono::steady_clock::time_point deadline)
{
    pid_t pid;
    {
        std::lock_guard lock(m_lock);
        if (m_pid <= 0)
            throw SystemError(QStringLiteral("The process was not started."));
        if (m_reaped)
            return m_status;
        pid = m_pid;
    }
    // No wait call takes a time-out: look again in short steps.
    auto step = std::chrono::milliseconds(2);
    for (;;) {
        siginfo_t info{};
        int result;
        do {
            result = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | WNOHANG);
        } while (result < 0 && errno == EINTR);
        if (result < 0 || info.si_pid == pid)
            break;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(step, deadline - now));
        step = std::min(step * 2, std::chrono::milliseconds(50));
    }
    std::lock_guard lock(m_lock);
    if (!m_reaped)
        reapLocked(0);
    return m_status;
}

void CancellableProcess::runToCompletion()
{
    launch();
    const int status = waitForExit();
    if (isCancelled())
        throw CancellationError();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw DictationError::transcriptionFailed(RecognitionMessages::couldNotComplete);
}

void CancellableProcess::cancel()
{
    std::lock_guard lock(m_lock);
    m_cancelled = true;
    if (m_pid <= 0 || m_reaped)
        return;
    ::kill(m_pid, SIGTERM);
    // A stopped child would keep SIGTERM pending for as long as it is stopped.
    ::kill(m_pid, SIGCONT);
    if (m_escalating)
        return;
    const std::weak_ptr<CancellableProcess> self = weak_from_this();
    if (self.expired())
        return;
    m_escalating = true;
    // One that ignores SIGTERM (or hangs in its handler) is killed after the
    // grace; the owner's wait then ends too.
    std::thread([self] {
        std::this_thread::sleep_for(killGrace);
        if (const std::shared_ptr<CancellableProcess> process = self.lock())
            process->killIfRunning();
    }).detach();
}

void CancellableProcess::killIfRunning()
{
    std::lock_guard lock(m_lock);
    // Not reaped yet, so the id is still this child's (perhaps a zombie).
    if (m_pid > 0 && !m_reaped)
        ::kill(m_pid, SIGKILL);
}

bool CancellableProcess::isCancelled() const
{
    std::lock_guard lock(m_lock);
    return m_cancelled;
}

bool CancellableProcess::isRunning() const
{
    std::lock_guard lock(m_lock);
    return m_pid > 0 && !m_reaped;
}

pid_t CancellableProcess::pid() const
{
    std::lock_guard lock(m_lock);
    return m_pid;
}
