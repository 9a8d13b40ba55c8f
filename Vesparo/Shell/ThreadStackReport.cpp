#include "ThreadStackReport.h"

#include <atomic>
#include <csignal>
#include <thread>

#include <execinfo.h>
#include <unistd.h>

namespace {

std::atomic<bool> g_printed{false};

int reportSignal()
{
    return SIGRTMIN + 5;
}

void printOwnStack(int)
{
    static const char heading[] = "Quilvo: the main thread was here:\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, heading, sizeof heading - 1);
    // Not the sanitizer's printer: under it the stack would go to its report files,
    // and a stall is the app's own news, not a memory fault.
    void *frames[64];
    ::backtrace_symbols_fd(frames, ::backtrace(frames, 64), STDERR_FILENO);
    g_printed.store(true);
}

} // namespace

namespace ThreadStackReport {

void prepare()
{
    // The first backtrace loads the unwinder; later ones only walk.
    void *frames[4];
    ::backtrace(frames, 4);
    struct sigaction action {};
    action.sa_handler = printOwnStack;
    action.sa_flags = SA_RESTART;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(reportSignal(), &action, nullptr);
}

bool print(pthread_t thread, std::chrono::milliseconds timeout)
{
    g_printed.store(false);
    if (::pthread_kill(thread, reportSignal()) != 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!g_printed.load()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace ThreadStackReport
