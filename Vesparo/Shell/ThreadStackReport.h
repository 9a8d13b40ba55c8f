#pragma once

#include <chrono>

#include <pthread.h>

// Prints where another thread of this process is, for a diagnosis after the
// fact: the watchdog names what the main thread was stuck in before it ends
// the process. The thread is interrupted by a signal and writes its own stack
// to standard error; symbols come from the debug information where the build
// has a symboliser (the checked build), else as module and offset.
namespace ThreadStackReport {

// Loads what printing needs, so the handler allocates nothing later. Call
// once from any thread before print().
void prepare();
// Asks the thread to print its stack; false when it did not within the time
// (stuck with the signal blocked, or gone).
bool print(pthread_t thread, std::chrono::milliseconds timeout);

} // namespace ThreadStackReport
