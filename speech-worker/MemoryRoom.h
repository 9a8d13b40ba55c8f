#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct ModelMemoryNeed;

// What memory the process can still take. Absent where nothing sets a bound.
class MemoryRoom {
public:
    // Below its address-space limit, past what it has mapped already.
    std::optional<std::uint64_t> addressSpace;
    // The least of the system's available memory (free swap included) and
    // the room below the memory limit of its control group and of each
    // group above it (the file cache and slab the kernel can take back
    // count as room, as they do in the system's available memory).
    std::optional<std::uint64_t> memory;
    // What the process itself had mapped, and had written to of its own
    // (anonymous pages), at the measure.
    std::uint64_t mapped = 0;
    std::uint64_t written = 0;

    // Reads the system's files below `root` ("/" but in tests); the
    // address-space limit is always the process's own.
    static MemoryRoom measure(const std::string &root = "/");
    // A new measure that counts what the process itself took since
    // `before` as room again, so only what others took meanwhile lowers it:
    // whisper.cpp keeps the weights' buffers of a load that failed.
    static MemoryRoom measureSince(const MemoryRoom &before, const std::string &root = "/");

    bool fits(const ModelMemoryNeed &need) const;
};
