#pragma once

// The speech worker's exit statuses before its ready line, which the app
// turns into a message naming the file that failed.
namespace WorkerExitStatus {
constexpr int usage = 2;
constexpr int speechModelFailed = 3;
constexpr int vadModelFailed = 4;
} // namespace WorkerExitStatus
