#pragma once

#include <functional>

// Runs `body` in a forked copy of the test process, for what a test cannot do
// to itself: lower a resource limit, give up a privilege, die by a signal.
// The child leaves with _exit(body()) and never returns into the test, so it
// reports by its exit code; a test's own assertions inside `body` are lost.
struct ChildOutcome {
    bool exited = false;   // ended by _exit/exit; then exitCode holds its status
    int exitCode = -1;
    int signal = 0;        // the signal that ended it, or 0
};

ChildOutcome runInChild(const std::function<int()> &body);

// In a child: from now on no file can be opened (EMFILE), as when the
// process has used up its file handles. Returns false when the limit could
// not be set. allowOpeningFiles() undoes it.
bool exhaustFileHandles();
bool allowOpeningFiles();

// In a child: gives up the privileges that let root open any file whatever
// its mode, so a file of mode 0000 cannot be read, as for every other user.
// Does nothing for other users. Returns false when it failed.
bool dropFileAccessOverride();
