#pragma once

#include <functional>

// Runs work on a thread of its own that opens files as any other user would:
// where the test runs as root, that thread gives up the privileges that let
// root read any file, for itself and for every program it starts (they are
// per thread, so the rest of the test keeps them). Returns false, without
// running work, when they could not be given up.
class UnprivilegedThread {
public:
    static bool run(const std::function<void()> &work);
};
