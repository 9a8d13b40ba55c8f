/*
 * Checks the fixed numbers behind the mascot's movement: the idle pose of each style at a given
 * time, the waits and smile chances, and the limits on drawn size, opacity and glow. The functions
 * are called directly with plain values, so no clock, loop or window is needed. Each test walks a
 * table of cases.
 */
#include "Overlays/MascotModel.h"
#include "Overlays/MascotMotion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using MascotMotion::Pose;

// Negative y is up. The bounce on the floor is taken at half its period, where the height is back
// to 0 and the scale is 1.06. Hype runs on two periods: at 0.16 s its x, with a period of 0.64 s,
// is at its peak of 10, while y, with 0.56 s, is just past its own, at about -17.55 of 18.
TEST(MascotMotion, EachStyleMovesWithItsOwnPeriodAndReach)
{
    struct Case {
        const char *name;
        TuvoAnimationStyle style;
        double time;
        Pose pose;
    };
    // Times at a quarter of each style's main period, where its sine peaks.
    const Case cases[] = {
        {"playful up", TuvoAnimationStyle::playful, 2.7 / 4, {0, -12, 0, 1.03}},
        {"playful down", TuvoAnimationStyle::playful, 2.7 * 3 / 4, {0, 12, 0, 0.97}},
        {"calm", TuvoAnimationStyle::calm, 4.8 / 4, {0, -7, 0, 1}},
        {"bounce at the top", TuvoAnimationStyle::bounce, 0.96 / 4, {0, -20, 0, 1}},
        {"bounce on the floor, squashed", TuvoAnimationStyle::bounce, 0.96 / 2, {0, 0, 0, 1.06}},
        {"sway right", TuvoAnimationStyle::sway, 3.0 / 4, {16, -4, 10, 1}},
        {"sway left", TuvoAnimationStyle::sway, 3.0 * 3 / 4, {-16, -4, -10, 1}},
        {"hype", TuvoAnimationStyle::hype, 0.64 / 4, {10, -18 * std::sin(2 * M_PI / 0.56 * 0.16), 14, 1.05}},
        {"still", TuvoAnimationStyle::still, 0.7, {0, 0, 0, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Pose pose = MascotMotion::idleMotion(c.style, c.time, false);
        EXPECT_NEAR(pose.x, c.pose.x, 1e-9);
        EXPECT_NEAR(pose.y, c.pose.y, 1e-9);
        EXPECT_NEAR(pose.rotation, c.pose.rotation, 1e-9);
        EXPECT_NEAR(pose.scale, c.pose.scale, 1e-9);
        // Dragging rests the figure.
        EXPECT_EQ(MascotMotion::idleMotion(c.style, c.time, true), Pose{});
    }
    // The same pose one period on (a sine of the reference time, not of a counter).
    const double t = 812345678.25;
    // The phase here is near 1.7e9 radians, where neighbouring doubles lie about 2.4e-7 apart.
    // Times the reach of 16 that is an error of about 4e-6, hence the tolerance of 1e-5 and not
    // 1e-9.
    const Pose a = MascotMotion::idleMotion(TuvoAnimationStyle::sway, t, false);
    const Pose b = MascotMotion::idleMotion(TuvoAnimationStyle::sway, t + 3.0, false);
    EXPECT_NEAR(a.x, b.x, 1e-5);
    EXPECT_FALSE(MascotMotion::moves(TuvoAnimationStyle::still));
    EXPECT_TRUE(MascotMotion::moves(TuvoAnimationStyle::calm));
}

// The expression loop's tests build their timelines on these numbers, such as hype's 1.2 to 2.4 s
// and still's chance of 0.15, so a change here must be carried over there.
TEST(MascotMotion, ExpressionTimingAndSmileByStyle)
{
    struct Case {
        TuvoAnimationStyle style;
        double low, high, chance, smile;
    };
    const Case cases[] = {
        {TuvoAnimationStyle::playful, 2.2, 4.6, 0.65, 1.04}, {TuvoAnimationStyle::calm, 3.0, 6.0, 0.30, 1.04},
        {TuvoAnimationStyle::bounce, 2.0, 4.2, 0.50, 1.04},  {TuvoAnimationStyle::sway, 2.0, 4.2, 0.50, 1.04},
        {TuvoAnimationStyle::hype, 1.2, 2.4, 0.85, 1.07},    {TuvoAnimationStyle::still, 3.0, 6.0, 0.15, 1.04},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.style.rawValue().toStdString());
        const MascotMotion::ExpressionTiming timing = MascotMotion::expressionTiming(c.style);
        EXPECT_DOUBLE_EQ(timing.minimumWait, c.low);
        EXPECT_DOUBLE_EQ(timing.maximumWait, c.high);
        EXPECT_DOUBLE_EQ(timing.smileChance, c.chance);
        EXPECT_DOUBLE_EQ(MascotMotion::smileScale(c.style), c.smile);
    }
}

TEST(MascotMotion, DrawnValuesStayWithinTheirBounds)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        // A function pointer lets one table cover all three limits: size 0.7 to 1.6, opacity 0.4
        // to 1 and glow 0 to 2. NaN needs its own handling, because its comparisons are all false
        // and a plain clamp would let it through; size and glow fall back to 1.
        double (*clamp)(double);
        double stored;
        double drawn;
    };
    const Case cases[] = {
        {&MascotMood::drawnSizeScale, 2.0, 1.6},   {&MascotMood::drawnSizeScale, 0.5, 0.7},
        {&MascotMood::drawnSizeScale, 1.2, 1.2},   {&MascotMood::drawnSizeScale, nan, 1.0},
        {&MascotMood::drawnOpacity, 0.1, 0.4},     {&MascotMood::drawnOpacity, 3, 1.0},
        {&MascotMood::drawnGlow, -1, 0},           {&MascotMood::drawnGlow, 2.5, 2},
        {&MascotMood::drawnGlow, nan, 1.0},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(c.clamp(c.stored), c.drawn) << c.stored;
}
