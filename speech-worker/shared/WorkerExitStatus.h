#pragma once

// The speech worker's exit statuses before its ready line, which the app
// turns into a message naming the file that failed, or what else did.
namespace WorkerExitStatus {
constexpr int usage = 2;
// The file is there and could be read, but is no model the library loads.
constexpr int speechModelFailed = 3;
constexpr int vadModelFailed = 4;
// Opening or reading the file failed (no permission, an I/O error).
constexpr int speechModelUnreadable = 5;
constexpr int vadModelUnreadable = 6;
// The memory to load the models and decode with them could not be had.
constexpr int outOfMemory = 7;
} // namespace WorkerExitStatus
