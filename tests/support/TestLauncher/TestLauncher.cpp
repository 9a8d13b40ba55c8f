// Runs one test program and, once it has ended, ends every process it left
// behind, so a stuck helper never keeps the test runner's output open.
//
//   quilvo-test-launcher <test program> [arguments...]
//
// The launcher is a child subreaper: a process of the test's that loses its
// parent comes to the launcher instead of to init, so the runner's time-out,
// which ends the launcher's whole tree, reaches it too. After the test program
// exits, whatever is left is killed and reaped, and named on standard error;
// the exit status is the test program's own (128 + the signal that ended it),
// or 1 when the program passed but left processes running.
#include "ProcessTable.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

volatile sig_atomic_t g_program = 0;

void forward(int signalNumber)
{
    if (g_program > 0)
        ::kill(g_program, signalNumber);
}

void reapAll()
{
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: quilvo-test-launcher <test program> [arguments...]\n");
        return 2;
    }
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
        std::fprintf(stderr, "quilvo-test-launcher: cannot collect orphans: %s\n", std::strerror(errno));

    struct sigaction forwarding {};
    forwarding.sa_handler = forward;
    ::sigemptyset(&forwarding.sa_mask);
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP, SIGQUIT})
        ::sigaction(signalNumber, &forwarding, nullptr);

    const pid_t program = ::fork();
    if (program < 0) {
        std::perror("quilvo-test-launcher: fork");
        return 2;
    }
    if (program == 0) {
        ::execv(argv[1], argv + 1);
        std::fprintf(stderr, "quilvo-test-launcher: cannot run %s: %s\n", argv[1], std::strerror(errno));
        ::_exit(127);
    }
    g_program = program;

    int status = 0;
    for (;;) {
        int childStatus = 0;
        const pid_t ended = ::waitpid(-1, &childStatus, 0);
        if (ended == program) {
            status = childStatus;
            break;
        }
        if (ended < 0 && errno != EINTR) {
            std::fprintf(stderr, "quilvo-test-launcher: lost the test program: %s\n", std::strerror(errno));
            return 2;
        }
        // Any other: an orphan of the test's that ended on its own.
    }
    g_program = 0;

    // Killing a process hands its own children to us: repeat until none is left.
    std::vector<std::string> left;
    std::set<pid_t> killed;
    timespec pause{0, 20 * 1000 * 1000};
    for (int round = 0; round < 250; ++round) {
        reapAll();
        const std::vector<ProcessTable::Process> remaining = ProcessTable::childrenOf(::getpid());
        if (remaining.empty())
            break;
        for (const ProcessTable::Process &child : remaining) {
            if (!child.zombie && killed.insert(child.pid).second) {
                left.push_back(std::to_string(child.pid) + " (" + child.name + ")");
            }
            if (!child.zombie)
                ::kill(child.pid, SIGKILL);
        }
        ::nanosleep(&pause, nullptr);
    }
    if (!left.empty()) {
        std::fprintf(stderr, "quilvo-test-launcher: the tests left %zu process(es) running; ended:", left.size());
        for (const std::string &process : left)
            std::fprintf(stderr, " %s", process.c_str());
        std::fprintf(stderr, "\n");
    }

    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    return code == 0 && !left.empty() ? 1 : code;
}
