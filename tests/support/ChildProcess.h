#pragma once

#include <QStringList>

// Runs a step of quilvo-test-child (see its file for the steps) in a fresh
// process, for what a test cannot do to itself: lower a resource limit, give
// up a privilege, die by a signal. The child has the test's environment and
// writes to its standard error. A child still running after the time limit
// is killed (then `timedOut`).
struct ChildOutcome {
    bool exited = false;   // ended by _exit/exit; then exitCode holds its status
    int exitCode = -1;
    int signal = 0;        // the signal that ended it, or 0
    bool timedOut = false;
};

ChildOutcome runChildStep(const QStringList &arguments, int timeoutMs = 30000);

// The path of quilvo-test-child.
QString testChildProgram();
