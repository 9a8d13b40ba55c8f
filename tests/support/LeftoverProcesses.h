#pragma once

#include <sys/types.h>

#include <set>

// Ends, after each test, the processes it started and left running, so one
// stuck helper cannot disturb the tests after it or hold the runner's output
// open. Each one left is named on standard error and makes the program's exit
// status non-zero. Processes started for the whole run (a shared daemon) are
// started inside a KeptForTheRun scope.
namespace LeftoverProcesses {

// Installs the check into the test framework's listeners.
void install();
// True once a test left a process running.
bool anyLeft();

// Every process started while this lives outlasts the test that started it.
class KeptForTheRun {
public:
    KeptForTheRun();
    ~KeptForTheRun();
    KeptForTheRun(const KeptForTheRun &) = delete;
    KeptForTheRun &operator=(const KeptForTheRun &) = delete;

private:
    std::set<pid_t> m_before;
};

} // namespace LeftoverProcesses
