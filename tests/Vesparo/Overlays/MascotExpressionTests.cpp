/*
 * Drives the blink and smile loop on a clock that moves when a test advances it, with random draws
 * taken from a script, so each moment can be worked out in advance. A test fills the script,
 * starts the loop, advances the clock and then reads the counts, the eye closing and the smile
 * scale. The order of the scripted numbers matters, because the loop takes them one after another:
 * a wait first, then the choices of that turn, then the next wait. The first test checks the
 * tweens alone, with times passed in as plain numbers.
 */
#include "OverlayTestSupport.h"

#include "Overlays/MascotExpressions.h"
#include "Overlays/MascotModel.h"
#include "Overlays/MascotMotion.h"

#include <gtest/gtest.h>

#include <deque>

namespace {

// Random numbers the test chooses; 0.5 once the script runs out.
struct ScriptedRandom {
    std::deque<double> values;
    int draws = 0;
    double operator()()
    {
        ++draws;
        if (values.empty())
            return 0.5;
        const double value = values.front();
        values.pop_front();
        return value;
    }
};

struct Loop {
    explicit Loop(TuvoAnimationStyle style = TuvoAnimationStyle::still)
    {
        model.setAnimationStyle(style);
    }
    // Members are built in this order and destroyed in reverse, so the loop, which is handed the
    // model and the clock, is built last and gone first.
    ManualOverlayClock clock;
    TuvoMascotModel model;
    std::shared_ptr<ScriptedRandom> random = std::make_shared<ScriptedRandom>();
    // The lambda shares ownership of the script, so numbers put in random->values after
    // construction still reach the loop.
    MascotExpressionLoop loop{model, clock, [r = random] { return (*r)(); }};
};

} // namespace

TEST(MascotExpressions, TweensReachTheirTargetsAndReportWhenTheyMove)
{
    struct Case {
        const char *name;
        MascotTween::Curve curve;
        double duration;
        double damping;
        double halfway; // the value halfway through the duration
    };
    const Case cases[] = {
        {"ease in", MascotTween::Curve::easeIn, 0.1, 1, 0.25},
        {"ease out", MascotTween::Curve::easeOut, 0.1, 1, 0.75},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MascotTween tween(0);
        // Starting at time 10 shows that the tween measures from its own start. Halfway, ease in
        // gives 0.5 * 0.5 = 0.25 and ease out 1 - 0.25 = 0.75.
        tween.animate(1, 10, c.curve, c.duration, c.damping);
        EXPECT_DOUBLE_EQ(tween.value(10), 0);
        EXPECT_NEAR(tween.value(10 + c.duration / 2), c.halfway, 1e-9);
        EXPECT_TRUE(tween.isMoving(10 + c.duration * 0.99));
        EXPECT_DOUBLE_EQ(tween.value(10 + c.duration), 1);
        EXPECT_FALSE(tween.isMoving(10 + c.duration));
    }

    // A bouncy spring overshoots, then rests exactly on its target.
    MascotTween spring(1);
    spring.animate(1.07, 0, MascotTween::Curve::spring, 0.32, 0.62);
    double highest = 0;
    // Sampling every 5 ms finds the peak, which must pass the target by less than 0.03 on a step
    // of 0.07.
    for (double t = 0; t < 0.5; t += 0.005)
        highest = std::max(highest, spring.value(t));
    EXPECT_GT(highest, 1.07);
    EXPECT_LT(highest, 1.1);
    EXPECT_TRUE(spring.isMoving(0.3));
    EXPECT_DOUBLE_EQ(spring.value(5), 1.07);
    EXPECT_FALSE(spring.isMoving(5));

    // Retargeted halfway, it starts from where it is.
    MascotTween turned(0);
    turned.animate(1, 0, MascotTween::Curve::easeIn, 0.1);
    // At 0.05 s the first run has reached 0.25. Starting the second from 0 or 1 instead would make
    // the figure jump.
    turned.animate(0, 0.05, MascotTween::Curve::easeOut, 0.1);
    EXPECT_NEAR(turned.value(0.05), 0.25, 1e-9);
}

TEST(MascotExpressions, WaitsWithinTheStyleRangeThenBlinksOpenAgain)
{
    Loop l(TuvoAnimationStyle::hype); // waits 1.2...2.4 s
    // With smiling off a turn draws no smile number, so the third scripted number sets the next
    // wait.
    l.model.setSmileEnabled(false);
    // The shortest wait; no second blink; then the longest wait.
    l.random->values = {0.0, 0.9, 1.0};
    l.loop.start();
    EXPECT_EQ(l.clock.pendingCount(), 1);
    // The blink is due at 1.2 s: the clock stops at 1.195, then passes it at 1.205.
    l.clock.advance(1.195);
    EXPECT_EQ(l.loop.blinkCount(), 0);
    l.clock.advance(0.01);
    EXPECT_EQ(l.loop.blinkCount(), 1);
    EXPECT_TRUE(l.loop.isAnimating());
    // The clock is now at 1.275 s, after the eyes closed at 1.27 and before they start to open at
    // 1.29. The next step, to 1.395, lands just after they are open at 1.39.
    l.clock.advance(0.07);
    EXPECT_DOUBLE_EQ(l.loop.blinkClosed(), 1) << "closed after 0.07 s";
    l.clock.advance(0.12);
    EXPECT_DOUBLE_EQ(l.loop.blinkClosed(), 0) << "open again 0.1 s after the 0.09 s hold";
    EXPECT_FALSE(l.loop.isAnimating());

    // The next wait (2.4 s) began when the blink reopened, at 1.29 s.
    l.clock.advance(2.29);
    // The second blink is due at 1.29 + 2.4 = 3.69 s. The clock stands at 3.685 here and at 3.695
    // after the next step.
    EXPECT_EQ(l.loop.blinkCount(), 1);
    l.clock.advance(0.01);
    EXPECT_EQ(l.loop.blinkCount(), 2);
}

TEST(MascotExpressions, SometimesBlinksTwice)
{
    Loop l;
    l.model.setSmileEnabled(false);
    l.random->values = {0.0, 0.21}; // wait 3 s; below the double-blink chance
    l.loop.start();
    l.clock.advance(3.2); // closed at 3.07, reopened from 3.09 to 3.19
    EXPECT_DOUBLE_EQ(l.loop.blinkClosed(), 0);
    // This lands at 3.275 s, inside the 0.01 s in which the second blink is fully closed, so a
    // small change to the blink's timings breaks the check.
    l.clock.advance(0.075); // closing again from 3.21 to 3.27
    EXPECT_DOUBLE_EQ(l.loop.blinkClosed(), 1) << "the quicker second blink";
    l.clock.advance(0.105); // reopened from 3.28 to 3.37
    EXPECT_DOUBLE_EQ(l.loop.blinkClosed(), 0);
    // Both closings belong to one turn and count as one blink.
    EXPECT_EQ(l.loop.blinkCount(), 1);
}

TEST(MascotExpressions, SmilesByMoodAndStyleChance)
{
    struct Case {
        const char *name;
        TuvoAnimationStyle style;
        TuvoMascotMood mood;
        bool smileEnabled;
        double draw; // the number drawn against the chance
        bool smiles;
    };
    const Case cases[] = {
        {"listening always", TuvoAnimationStyle::still, TuvoMascotMood::listening, true, 0.99, true},
        {"happy always", TuvoAnimationStyle::calm, TuvoMascotMood::happy, true, 0.99, true},
        {"listening, smiling off", TuvoAnimationStyle::still, TuvoMascotMood::listening, false, 0.0, false},
        {"idle still below 0.15", TuvoAnimationStyle::still, TuvoMascotMood::idle, true, 0.149, true},
        {"idle still at 0.15", TuvoAnimationStyle::still, TuvoMascotMood::idle, true, 0.15, false},
        {"transcribing hype below 0.85", TuvoAnimationStyle::hype, TuvoMascotMood::transcribing, true, 0.84, true},
        {"idle playful above 0.65", TuvoAnimationStyle::playful, TuvoMascotMood::idle, true, 0.66, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Loop l(c.style);
        l.model.setMood(c.mood);
        l.model.setSmileEnabled(c.smileEnabled);
        l.model.setBlinkEnabled(false);
        // With blinking off no number goes to the double blink, so in the idle and transcribing
        // cases the second one is held against the style's chance. The draw must be below it:
        // 0.149 smiles at a chance of 0.15, and 0.15 does not.
        l.random->values = {0.0, c.draw, 0.0};
        l.loop.start();
        l.clock.advance(MascotMotion::expressionTiming(c.style).minimumWait);
        EXPECT_EQ(l.loop.smileCount(), c.smiles ? 1 : 0);
        if (!c.smiles)
            continue;
        // The tolerance of 0.01 below is smaller than the 0.03 between the two swells, so a style
        // using the wrong one fails.
        const double swell = c.style == TuvoAnimationStyle::hype ? 1.07 : 1.04;
        l.clock.advance(0.44);
        EXPECT_NEAR(l.loop.smileScale(), swell, 0.01);
        l.clock.advance(1.01); // before the next turn
        EXPECT_DOUBLE_EQ(l.loop.smileScale(), 1) << "back to rest after the hold";
    }
}

TEST(MascotExpressions, StyleChangeRestartsTheWaitAndDraggingSkipsExpressions)
{
    Loop l(TuvoAnimationStyle::calm); // 3...6 s
    l.random->values = {0.0};
    l.loop.start();
    l.clock.advance(2.0);
    // The first number is already used up. Without a refill before the style change the new wait
    // would draw 0.5 and not be the shortest.
    l.random->values = {0.0};
    l.model.setAnimationStyle(TuvoAnimationStyle::hype); // a fresh wait of 1.2 s from now
    // One pending callback means the old wait, due at 3.0 s, was cancelled. The new one ends at
    // 2.0 + 1.2 = 3.2 s, between the checks at 3.1 and 3.25.
    EXPECT_EQ(l.clock.pendingCount(), 1);
    l.clock.advance(1.1);
    EXPECT_EQ(l.loop.blinkCount(), 0) << "the old wait would have ended here";
    l.clock.advance(0.15);
    EXPECT_EQ(l.loop.blinkCount(), 1);

    Loop dragged;
    // Both zeros are waits of 3 s. The turn skipped while dragging must draw nothing else, or the
    // second wait would get 0.5 and the blink at 6 s would be late.
    dragged.random->values = {0.0, 0.0};
    dragged.loop.start();
    dragged.model.setDragging(true);
    dragged.clock.advance(3.0);
    EXPECT_EQ(dragged.loop.blinkCount(), 0);
    EXPECT_EQ(dragged.loop.smileCount(), 0);
    EXPECT_EQ(dragged.clock.pendingCount(), 1) << "the loop waits for the next turn";
    dragged.model.setDragging(false);
    dragged.clock.advance(3.0);
    EXPECT_EQ(dragged.loop.blinkCount(), 1);
}

TEST(MascotExpressions, BlinkSwitchedOffOpensTheEyesAtOnce)
{
    Loop l;
    l.model.setSmileEnabled(false);
    l.random->values = {0.0, 0.9};
    l.loop.start();
    // The blink is 0.05 s into its closing of 0.07 s, so the eyes are partly shut when blinking is
    // switched off.
    l.clock.advance(3.0 + 0.05);
    EXPECT_GT(l.loop.blinkClosed(), 0.08);
    l.model.setBlinkEnabled(false);
    EXPECT_DOUBLE_EQ(l.loop.blinkClosed(), 0);
    l.clock.advance(1);
    EXPECT_DOUBLE_EQ(l.loop.blinkClosed(), 0) << "the running blink still ends open";
    // Longer than the still style's longest wait of 6 s, so a further blink would have shown up by
    // now.
    l.clock.advance(10);
    EXPECT_EQ(l.loop.blinkCount(), 1) << "no more blinks";
}

TEST(MascotExpressions, StoppingLeavesNoPendingWorkAndTheFigureAtRest)
{
    Loop l;
    l.model.setMood(TuvoMascotMood::happy);
    l.random->values = {0.0, 0.9, 0.0};
    l.loop.start();
    l.clock.advance(3.3); // blinked; now smiling
    EXPECT_EQ(l.loop.smileCount(), 1);
    EXPECT_GT(l.loop.smileScale(), 1.0);
    l.loop.stop();
    EXPECT_FALSE(l.loop.isRunning());
    // With nothing left on the clock, the smile's way back to 1 cannot depend on a callback; it
    // has to follow from the time alone.
    EXPECT_EQ(l.clock.pendingCount(), 0);
    l.clock.advance(2);
    EXPECT_DOUBLE_EQ(l.loop.smileScale(), 1);
    EXPECT_DOUBLE_EQ(l.loop.blinkClosed(), 0);
    EXPECT_FALSE(l.loop.isAnimating());
    l.clock.advance(60);
    EXPECT_EQ(l.loop.blinkCount(), 1);

    // A style change while stopped does not start it.
    l.model.setAnimationStyle(TuvoAnimationStyle::hype);
    EXPECT_EQ(l.clock.pendingCount(), 0);
}
