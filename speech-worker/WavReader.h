#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Reads a 16 kHz mono 16-bit PCM WAV file into float samples in [-1, 1).
// Anything else is a RequestFailure; the reader never repairs a file.
class WavReader {
public:
    static constexpr std::size_t maxDataBytes = 1'920'000; // 60 s

    static std::vector<float> read(const std::string &path);
};
