/*
 * Tests the recording waveform: the motion that turns a voice level and a slow breathing value
 * into nine bar heights, and the label and width of the widget that shows it. The height and glow
 * functions are static and depend on their arguments alone. A VoiceWaveformMotion object holds the
 * changing state: restart() resets it, setLevel() gives it a target and advance() moves it on in
 * seconds.
 */
#include "Home/VoiceWaveformVisualizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(VoiceWaveformMotion, BarsRiseFromTheirBaseAndStayInTheFrame)
{
    struct Case {
        double level;
        double breath;
        std::array<double, 9> heights;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A height is the bar's base plus a share of the level. At full level bar 0 gains 8.32, giving
    // 16.32 on base 8 and 13.32 on base 5. The centre gains 26: 5 + 26 is 31, while 8 + 26 would
    // be 34 and is cut to 32.
    const Case cases[] = {
        // Silence: alternating bases, swapped when the breathing has turned.
        {0, 0, {8, 5, 8, 5, 8, 5, 8, 5, 8}},
        {0, 1, {5, 8, 5, 8, 5, 8, 5, 8, 5}},
        // A negative or unusable level never lowers a bar.
        {-1, 0, {8, 5, 8, 5, 8, 5, 8, 5, 8}},
        {nan, 0, {8, 5, 8, 5, 8, 5, 8, 5, 8}},
        // Full level: the centre bar is held at 32, the others stay below.
        {1, 0, {16.32, 18.52, 27.24, 28.92, 32, 28.92, 27.24, 18.52, 16.32}},
        {1, 1, {13.32, 21.52, 24.24, 31.92, 31, 31.92, 24.24, 21.52, 13.32}},
    };
    for (const Case &c : cases) {
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(VoiceWaveformMotion::barHeight(i, c.level, c.breath), c.heights[std::size_t(i)], 1e-9)
                << "level " << c.level << " breath " << c.breath << " bar " << i;
    }
}

TEST(VoiceWaveformMotion, GlowSwitchesAboveTheThreshold)
{
    EXPECT_EQ(VoiceWaveformMotion::shadowOpacity(0), 0.08);
    // The threshold itself still belongs to the faint glow; only a level above 0.05 switches. A
    // level that is not a number counts as silence.
    EXPECT_EQ(VoiceWaveformMotion::shadowOpacity(0.05), 0.08);
    EXPECT_EQ(VoiceWaveformMotion::shadowOpacity(0.0501), 0.35);
    EXPECT_EQ(VoiceWaveformMotion::shadowOpacity(std::numeric_limits<double>::quiet_NaN()), 0.08);
}

TEST(VoiceWaveformMotion, BreathesBackAndForthEveryPeriod)
{
    VoiceWaveformMotion motion;
    motion.restart(0);
    EXPECT_EQ(motion.breath(), 0);
    // One period covers a single direction: breath is 0.5 after half of it, 1 after all of it, and
    // back at 0 after two.
    motion.advance(VoiceWaveformMotion::breathingPeriod / 2);
    EXPECT_NEAR(motion.breath(), 0.5, 1e-9);
    motion.advance(VoiceWaveformMotion::breathingPeriod / 2);
    EXPECT_NEAR(motion.breath(), 1, 1e-9);
    // At full breath the bases have swapped, so the first bar stands at 5 instead of 8.
    EXPECT_NEAR(motion.heights()[0], 5, 1e-9);
    motion.advance(VoiceWaveformMotion::breathingPeriod);
    EXPECT_NEAR(motion.breath(), 0, 1e-9);

    // A new appearance starts from the beginning.
    motion.advance(0.3);
    motion.restart(0);
    EXPECT_EQ(motion.breath(), 0);
}

TEST(VoiceWaveformMotion, LevelsFollowQuicklyWithASmallOvershoot)
{
    VoiceWaveformMotion motion;
    motion.restart(0);
    motion.setLevel(0.8);
    EXPECT_EQ(motion.displayedLevel(), 0) << "a new level animates";
    double peak = 0;
    // Thirty frames at 60 per second are half a second. In that time the level has to pass 0.8,
    // stay below 1 and come back to within 0.02 of its target.
    for (int frame = 0; frame < 30; ++frame) {
        motion.advance(1.0 / 60);
        peak = std::max(peak, motion.displayedLevel());
    }
    EXPECT_GT(peak, 0.8);
    EXPECT_LT(peak, 1.0);
    EXPECT_NEAR(motion.displayedLevel(), 0.8, 0.02);
}

TEST(VoiceWaveformVisualizer, LabelAndPaddingFollowTheInputs)
{
    EXPECT_EQ(VoiceWaveformVisualizer::accessibilityLabel(QString()), QStringLiteral("Recording in progress"));
    EXPECT_EQ(VoiceWaveformVisualizer::accessibilityLabel(QStringLiteral("1:15")),
              QStringLiteral("Recording in progress, duration 1:15"));
    EXPECT_EQ(VoiceWaveformVisualizer::sidePadding(true), 16);
    EXPECT_EQ(VoiceWaveformVisualizer::sidePadding(false), 10);

    VoiceWaveformVisualizer view;
    view.setDurationText(QStringLiteral("0:07"));
    EXPECT_EQ(view.accessibleName(), QStringLiteral("Recording in progress, duration 0:07"));
    // Widths are compared with each other and not with fixed numbers, because the text's share of
    // them depends on the font.
    const int withTime = view.sizeHint().width();
    view.setDurationText(QString());
    EXPECT_EQ(view.accessibleName(), QStringLiteral("Recording in progress"));
    EXPECT_LT(view.sizeHint().width(), withTime);
    const int withBadge = view.sizeHint().width();
    view.setShowRecBadge(false);
    EXPECT_LT(view.sizeHint().width(), withBadge);
}

} // namespace
