#include "../Overlays/OverlayTestSupport.h"
#include "Theme/AnimatedValue.h"
#include "Theme/AnimationFrames.h"
#include "Theme/PresentationThemeViews.h"
#include "ThemeTestSupport.h"

#include <QEnterEvent>

#include <cmath>
#include <limits>

namespace {

struct CurveCase {
    const char *name;
    MotionCurve curve;
    double settlesWithin; // seconds
};

const CurveCase curveCases[] = {
    {"ease-in-out 0.2 s", MotionCurve::easeInOut(0.2), 0.2},
    {"standard ease", MotionCurve::standard(), 0.35},
    {"spring 0.35 s, damping 0.7", MotionCurve::spring(0.35, 0.7), 1.5},
};

// Steps `value` in frames of 1/60 s for `seconds`; the values seen.
std::vector<double> run(AnimatedValue &value, double seconds)
{
    std::vector<double> seen;
    for (double t = 0; t < seconds - 1e-9; t += 1.0 / 60) {
        value.advance(1.0 / 60);
        seen.push_back(value.value());
    }
    return seen;
}

} // namespace

TEST(AnimatedValue, MovesBetweenStartAndEndAndEndsExactly)
{
    for (const CurveCase &c : curveCases) {
        AnimatedValue value(10);
        value.animateTo(20, c.curve);
        EXPECT_EQ(value.value(), 10) << c.name << ": nothing moves before time passes";
        EXPECT_TRUE(value.isMoving()) << c.name;
        value.advance(0.1);
        EXPECT_GT(value.value(), 10) << c.name;
        EXPECT_LT(value.value(), 20) << c.name;
        run(value, c.settlesWithin);
        EXPECT_EQ(value.value(), 20) << c.name << ": ends exactly on the target";
        EXPECT_FALSE(value.isMoving()) << c.name;
        EXPECT_FALSE(value.advance(1.0 / 60)) << c.name;
    }

    // The ease is slow at both ends and symmetric about its middle.
    AnimatedValue eased;
    eased.animateTo(1, MotionCurve::easeInOut(0.2));
    eased.advance(0.02);
    const double early = eased.value();
    eased.advance(0.08);
    EXPECT_NEAR(eased.value(), 0.5, 0.01);
    EXPECT_LT(early, 0.1 * 0.5);
}

TEST(AnimatedValue, AnInterruptionTurnsRoundFromWhereItIs)
{
    for (const CurveCase &c : curveCases) {
        AnimatedValue value;
        value.animateTo(1, c.curve);
        value.advance(0.08);
        const double reached = value.value();
        ASSERT_GT(reached, 0) << c.name;
        value.animateTo(0, c.curve);
        EXPECT_EQ(value.value(), reached) << c.name << ": no jump when the target changes";
        run(value, c.settlesWithin);
        EXPECT_EQ(value.value(), 0) << c.name;
    }

    // A spring turned round keeps its speed for a moment, an ease starts
    // again from rest.
    AnimatedValue spring;
    spring.animateTo(1, MotionCurve::spring(0.35, 0.7));
    spring.advance(0.05);
    const double springAt = spring.value();
    spring.animateTo(0, MotionCurve::spring(0.35, 0.7));
    spring.advance(1.0 / 120);
    EXPECT_GT(spring.value(), springAt);

    AnimatedValue eased;
    eased.animateTo(1, MotionCurve::easeInOut(0.2));
    eased.advance(0.1);
    const double easedAt = eased.value();
    eased.animateTo(0, MotionCurve::easeInOut(0.2));
    eased.advance(1.0 / 120);
    EXPECT_LT(eased.value(), easedAt);
}

TEST(AnimatedValue, TheSameTargetAgainNeitherRestartsNorCutsShort)
{
    AnimatedValue value;
    value.animateTo(1, MotionCurve::easeInOut(0.2));
    value.advance(0.15);
    const double reached = value.value();
    value.animateTo(1, MotionCurve::immediate());
    value.animateTo(1, MotionCurve::easeInOut(0.2));
    EXPECT_EQ(value.value(), reached);
    EXPECT_TRUE(value.isMoving());
    value.advance(0.05);
    EXPECT_EQ(value.value(), 1) << "finishes on the first schedule";

    // At once: a new target without a curve, a curve of no length, a jump.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    value.animateTo(3, MotionCurve::immediate());
    EXPECT_EQ(value.value(), 3);
    value.animateTo(4, MotionCurve::easeInOut(0));
    EXPECT_EQ(value.value(), 4);
    value.animateTo(5, MotionCurve::spring(0.35, 0.7));
    value.jumpTo(6);
    EXPECT_EQ(value.value(), 6);
    EXPECT_FALSE(value.isMoving());
    value.animateTo(nan, MotionCurve::standard());
    value.jumpTo(nan);
    EXPECT_EQ(value.value(), 6) << "a target that is not a number is ignored";
}

TEST(AnimationFrames, RunOnlyWhileSomethingMoves)
{
    ManualOverlayClock clock;
    AnimatedValue value;
    std::vector<double> steps;
    AnimationFrames frames(clock, [&](double seconds) {
        steps.push_back(seconds);
        return value.advance(seconds);
    });
    EXPECT_FALSE(frames.isRunning());
    EXPECT_EQ(clock.pendingCount(), 0);

    value.animateTo(1, MotionCurve::easeInOut(0.2));
    frames.start();
    frames.start();
    EXPECT_EQ(clock.pendingCount(), 1) << "starting twice schedules one frame";
    clock.advance(0.1);
    EXPECT_TRUE(frames.isRunning());
    ASSERT_FALSE(steps.empty());
    EXPECT_NEAR(steps.front(), AnimationFrames::interval, 1e-9);
    double total = 0;
    for (double s : steps)
        total += s;
    EXPECT_NEAR(total, 0.1, AnimationFrames::interval) << "each frame gets the time since the one before";
    EXPECT_GT(value.value(), 0);
    EXPECT_LT(value.value(), 1);

    clock.advance(0.2);
    EXPECT_EQ(value.value(), 1);
    EXPECT_FALSE(frames.isRunning());
    EXPECT_EQ(clock.pendingCount(), 0) << "no frames once settled";

    value.animateTo(0, MotionCurve::easeInOut(0.2));
    frames.start();
    frames.stop();
    EXPECT_EQ(clock.pendingCount(), 0);
}

// Appearance cards

TEST_F(ThemeTest, CardSelectionMovesAlongTheCallersCurve)
{
    ManualOverlayClock clock;
    ThemePresentationCard light(AppAppearanceMode::light, AppAppearanceMode::dark, QStringLiteral("Light Theme"),
                                QStringLiteral("Crisp daylight clarity"), QColor(10, 132, 255), {}, clock);
    ThemePresentationCard dark(AppAppearanceMode::dark, AppAppearanceMode::dark, QStringLiteral("Dark Theme"),
                               QStringLiteral("Deep OLED obsidian"), QColor(10, 132, 255), {}, clock);
    EXPECT_EQ(light.shownSelection(), 0) << "a new card shows its state at once";
    EXPECT_EQ(dark.shownSelection(), 1);

    const MotionCurve spring = MotionCurve::spring(0.35, 0.7);
    light.setCurrentMode(AppAppearanceMode::light, spring);
    dark.setCurrentMode(AppAppearanceMode::light, spring);
    EXPECT_TRUE(light.isSelected()) << "the state changes at once, only the drawing moves";
    clock.advance(0.05);
    EXPECT_GT(light.shownSelection(), 0);
    EXPECT_LT(light.shownSelection(), 1);
    EXPECT_LT(dark.shownSelection(), 1);
    EXPECT_GT(dark.shownSelection(), 0);
    EXPECT_TRUE(light.isAnimating());

    clock.advance(2);
    EXPECT_EQ(light.shownSelection(), 1);
    EXPECT_EQ(dark.shownSelection(), 0);
    EXPECT_FALSE(light.isAnimating());
    EXPECT_EQ(clock.pendingCount(), 0);

    // Without a curve (a change made elsewhere) the card follows at once.
    light.setCurrentMode(AppAppearanceMode::system);
    EXPECT_EQ(light.shownSelection(), 0);
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST_F(ThemeTest, CardHoverEasesInAndTurnsRoundWhenThePointerLeaves)
{
    ManualOverlayClock clock;
    ThemePresentationCard card(AppAppearanceMode::system, AppAppearanceMode::light, QStringLiteral("System"),
                               QStringLiteral("Follows the system"), QColor(10, 132, 255), {}, clock);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&card, &enter);
    EXPECT_TRUE(card.isHovered());
    clock.advance(ThemePresentationCard::hoverSeconds / 2);
    const double halfway = card.shownHover();
    EXPECT_NEAR(halfway, 0.5, 0.1);

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&card, &leave);
    EXPECT_FALSE(card.isHovered());
    EXPECT_EQ(card.shownHover(), halfway);
    clock.advance(ThemePresentationCard::hoverSeconds / 3);
    EXPECT_GT(card.shownHover(), 0);
    EXPECT_LT(card.shownHover(), halfway);
    clock.advance(ThemePresentationCard::hoverSeconds);
    EXPECT_EQ(card.shownHover(), 0);
    EXPECT_EQ(clock.pendingCount(), 0);
}
