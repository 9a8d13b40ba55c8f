#pragma once

#include <sys/stat.h>

// Sets the process's file-creation mask until the end of the scope: the mask
// is process-wide, so a test that changes it must put it back.
struct UmaskScope {
    explicit UmaskScope(mode_t mask) : previous(::umask(mask)) {}
    ~UmaskScope() { ::umask(previous); }
    UmaskScope(const UmaskScope &) = delete;
    UmaskScope &operator=(const UmaskScope &) = delete;
    mode_t previous;
};
