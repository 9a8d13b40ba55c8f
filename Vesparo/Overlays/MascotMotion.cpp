#include "MascotMotion.h"

#include <cmath>

namespace MascotMotion {

Pose idleMotion(TuvoAnimationStyle style, double t, bool dragging)
{
    if (dragging)
        return {};
    switch (style.value()) {
    case TuvoAnimationStyleCase::playful: {
        const double a = std::sin(2.3271056693257726 * t); // 2.7 s
        return {0, -12 * a, 0, 1 + 0.03 * a};
    }
    case TuvoAnimationStyleCase::calm:
        return {0, -7 * std::sin(1.3089969389957472 * t), 0, 1}; // 4.8 s
    case TuvoAnimationStyleCase::bounce: {
        const double b = std::abs(std::sin(6.544984694978736 * t)); // 0.96 s
        return {0, -20 * b, 0, 1 + 0.06 * (1 - b)};
    }
    case TuvoAnimationStyleCase::sway: {
        const double a = std::sin(2.0943951023931953 * t); // 3 s
        return {16 * a, -4 * std::abs(a), 10 * a, 1};
    }
    case TuvoAnimationStyleCase::hype: {
        const double a = std::sin(9.817477042468104 * t); // 0.64 s
        return {10 * a, -18 * std::sin(11.219973762820688 * t), 14 * a, 1 + 0.05 * std::abs(a)};
    }
    case TuvoAnimationStyleCase::still:
        break;
    }
    return {};
}

bool moves(TuvoAnimationStyle style)
{
    return style != TuvoAnimationStyle::still;
}

ExpressionTiming expressionTiming(TuvoAnimationStyle style)
{
    switch (style.value()) {
    case TuvoAnimationStyleCase::playful:
        return {2.2, 4.6, 0.65};
    case TuvoAnimationStyleCase::calm:
        return {3.0, 6.0, 0.30};
    case TuvoAnimationStyleCase::bounce:
    case TuvoAnimationStyleCase::sway:
        return {2.0, 4.2, 0.50};
    case TuvoAnimationStyleCase::hype:
        return {1.2, 2.4, 0.85};
    case TuvoAnimationStyleCase::still:
        break;
    }
    return {3.0, 6.0, 0.15};
}

double smileScale(TuvoAnimationStyle style)
{
    return style == TuvoAnimationStyle::hype ? 1.07 : 1.04;
}

} // namespace MascotMotion
