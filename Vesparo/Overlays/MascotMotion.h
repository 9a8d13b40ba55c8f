#pragma once

#include "Settings/TuvoAnimationStyle.h"

// The figure's idle motion and the timing of its expressions, by style.
// Pure functions of a clock value: the motion has no state of its own, so
// the figure picks up seamlessly whenever it is redrawn.
namespace MascotMotion {

// Offsets in points (y grows downwards), rotation in degrees (positive
// turns clockwise on screen), scale as a factor.
struct Pose {
    double x = 0;
    double y = 0;
    double rotation = 0;
    double scale = 1;
    bool operator==(const Pose &) const = default;
};

// The pose at `time` (seconds since 1 January 2001 UTC); the neutral pose
// while dragging and for `still`.
Pose idleMotion(TuvoAnimationStyle style, double time, bool dragging);
// Whether the style moves the figure at all (only `still` does not).
bool moves(TuvoAnimationStyle style);

struct ExpressionTiming {
    double minimumWait; // seconds between expressions, both ends included
    double maximumWait;
    double smileChance; // outside the moods that always smile
};
ExpressionTiming expressionTiming(TuvoAnimationStyle style);

// How far a smile swells the artwork.
double smileScale(TuvoAnimationStyle style);

} // namespace MascotMotion
