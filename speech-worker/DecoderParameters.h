#pragma once

#include "DecodingRequest.h"

#include <whisper.h>

#include <string>

// The fixed decoder and voice-activity settings of the worker.
class DecoderParameters {
public:
    static constexpr int minThreads = 1;
    static constexpr int maxThreads = 6;
    // Beams of the search at temperature 0; a fallback at a higher
    // temperature decodes with one sequence.
    static constexpr int beamSize = 3;

    // A requested thread count: cut to its whole part and clamped, so huge or
    // negative values never reach an integer conversion.
    static int clampThreads(double wanted);

    // The result points into request and vadModelPath: keep both alive while
    // it is used.
    static whisper_full_params decoding(const DecodingRequest &request, const std::string &vadModelPath);

    // Settings of the speech check that runs before any decoding.
    static whisper_vad_params preCheck();
};
