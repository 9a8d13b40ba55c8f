#pragma once

#include "Platform/AudioInputFormat.h"

#include <span>

// Input levels for the listening display and the silence test: linear in
// decibels, 0 dB full scale giving 1 and -60 dB or less giving 0. Pure
// functions, callable from any thread.
class AudioLevelMeter {
public:
    AudioLevelMeter() = delete;

    // |sample|; -32768 gives 32768.
    static qint32 pcm16Magnitude(qint16 sample) { return sample < 0 ? -qint32(sample) : qint32(sample); }

    // RMS amplitude (full scale 1.0) to 0...1; not a number gives 0.
    static double normalizedLevel(float rms);
    // Level of the samples (full scale 1.0); none give 0.
    static double normalizedLevel(std::span<const float> samples);
    // Level of every sample of every channel of the buffer, in whatever
    // encoding it came; an empty buffer or an unknown encoding gives 0.
    static double normalizedLevel(const AudioInputBuffer &buffer);

    // The buffer's RMS amplitude, full scale 1.0 (0 for an empty buffer).
    static float rootMeanSquare(const AudioInputBuffer &buffer);
};
