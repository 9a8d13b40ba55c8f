#pragma once

#include "ModelHeader.h"

#include <cstdint>

// What loading the models and decoding with them takes from the worker,
// estimated from the speech model's header and size. whisper.cpp survives few
// of the allocations that fail while it loads (it asserts or crashes), so the
// models are loaded only when this fits in what the process can have.
struct ModelMemoryNeed {
    // Mapped, written to or not: what an address-space limit counts.
    std::uint64_t addressSpace = 0;
    // Written to while loading and decoding: what must be in memory.
    std::uint64_t resident = 0;

    // A speech model of this shape, decoding with up to `threads` threads.
    static ModelMemoryNeed speechModel(const ModelHeader::SpeechShape &shape, int threads);
    // The voice-activity model.
    static ModelMemoryNeed vadModel();

    ModelMemoryNeed operator+(const ModelMemoryNeed &other) const
    {
        return {addressSpace + other.addressSpace, resident + other.resident};
    }
};
