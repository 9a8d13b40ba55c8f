/*
 * Tests the rolling time display at two levels: the digit positions and their animation on their
 * own, then the visualizer that drives them from a clock. setText() pairs old and new characters
 * from the right, advance() moves the rolls on by seconds, and layers() turns one position into
 * the characters to draw with their rise and opacity. The visualizer decides whether a new time
 * rolls at all, and it has to leave no frame pending on the clock once nothing moves.
 */
#include "../Overlays/OverlayTestSupport.h"
#include "Home/RollingDigits.h"
#include "Home/VoiceWaveformVisualizer.h"

#include <gtest/gtest.h>

namespace {

// Per position: the leaving character ('-' for none) and the arriving one.
QString transitions(const RollingDigits &digits)
{
    // "0:09" to "0:10" gives "-0 -: 01 90": the first two positions stay as they are, 0 gives way
    // to 1 and 9 to 0. A position that rolls in from nothing also shows '-', so this text alone
    // does not tell it from one at rest.
    QString out;
    for (const RollingDigits::Slot &slot : digits.positions()) {
        out += slot.outgoing.isNull() ? QLatin1Char('-') : slot.outgoing;
        out += slot.incoming;
        out += QLatin1Char(' ');
    }
    return out.trimmed();
}

} // namespace

TEST(RollingDigits, OnlyChangedCharactersRollAndPositionsMatchFromTheRight)
{
    struct Case {
        const char *from;
        const char *to;
        const char *transitions;
    };
    const Case cases[] = {
        {"0:09", "0:10", "-0 -: 01 90"},
        {"0:59", "1:00", "01 -: 50 90"},
        // A new leading digit rolls in from nothing.
        {"9:59", "10:00", "-1 90 -: 50 90"},
        // A shorter text keeps the positions it still has.
        {"10:00", "0:01", "-0 -: -0 01"},
    };
    // Each case starts with fresh digits and sets the first text without animation, so the rolls
    // seen afterwards come from the second text alone.
    for (const Case &c : cases) {
        RollingDigits digits;
        digits.setText(QString::fromLatin1(c.from), false);
        EXPECT_FALSE(digits.isRolling());
        digits.setText(QString::fromLatin1(c.to), true);
        EXPECT_EQ(transitions(digits), QString::fromLatin1(c.transitions)) << c.from << " to " << c.to;
        EXPECT_EQ(digits.text(), QString::fromLatin1(c.to));
        for (const RollingDigits::Slot &slot : digits.positions()) {
            // A new leading digit has no outgoing character but still moves, as the 1 in "9:59" to
            // "10:00" does. Its progress below 1 is what tells it from an unchanged position.
            const bool changed = !slot.outgoing.isNull() || slot.progress.value() < 1;
            EXPECT_EQ(slot.progress.isMoving(), changed) << c.from << " to " << c.to;
        }
    }
}

TEST(RollingDigits, CountingUpReadsTheDigitsAsOneNumber)
{
    struct Case {
        const char *from;
        const char *to;
        bool up;
    };
    // Separators are skipped and leading zeros carry no weight: "0:59" to "1:00" compares 59 with
    // 100, and "010" to "9" compares 10 with 9. Equal texts do not count up, nor does a change
    // from or to an empty text.
    const Case cases[] = {
        {"0:09", "0:10", true},  {"0:59", "1:00", true},   {"9:59", "10:00", true}, {"0:10", "0:09", false},
        {"1:23", "0:00", false}, {"0:05", "0:05", false},  {"", "0:01", false},     {"0:01", "", false},
        {"09", "10", true},      {"010", "9", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RollingDigits::countsUp(QString::fromLatin1(c.from), QString::fromLatin1(c.to)), c.up)
            << c.from << " to " << c.to;
}

TEST(RollingDigits, TheOldDigitRisesAwayWhileTheNewOneRisesIntoPlace)
{
    RollingDigits digits;
    digits.setText(QStringLiteral("0:41"), false);
    digits.setText(QStringLiteral("0:42"), true);
    const RollingDigits::Slot &last = digits.positions().last();
    ASSERT_EQ(RollingDigits::layers(last).size(), 1) << "at the start only the old digit shows";
    EXPECT_EQ(RollingDigits::layers(last).first().character, QLatin1Char('1'));
    EXPECT_EQ(RollingDigits::layers(last).first().rise, 0);

    // advance() returns whether something still rolls, so it is true at half time and false once
    // the second half has passed.
    EXPECT_TRUE(digits.advance(RollingDigits::rollSeconds / 2));
    const QList<RollingDigits::Layer> middle = RollingDigits::layers(digits.positions().last());
    ASSERT_EQ(middle.size(), 2);
    EXPECT_EQ(middle[0].character, QLatin1Char('1'));
    EXPECT_GT(middle[0].rise, 0) << "the old digit has moved up";
    EXPECT_EQ(middle[1].character, QLatin1Char('2'));
    EXPECT_LT(middle[1].rise, 0) << "the new digit is still below its place";
    // The two characters cross-fade: what the old one loses in opacity the new one gains.
    EXPECT_NEAR(middle[0].opacity + middle[1].opacity, 1, 1e-9);
    EXPECT_GT(middle[0].opacity, 0);
    EXPECT_LT(middle[0].opacity, 1);
    // The unchanged 0 in front has a single layer at full opacity throughout, while the last digit
    // rolls.
    const QList<RollingDigits::Layer> still = RollingDigits::layers(digits.positions().first());
    ASSERT_EQ(still.size(), 1);
    EXPECT_EQ(still[0].rise, 0);
    EXPECT_EQ(still[0].opacity, 1);

    EXPECT_FALSE(digits.advance(RollingDigits::rollSeconds / 2));
    const QList<RollingDigits::Layer> end = RollingDigits::layers(digits.positions().last());
    ASSERT_EQ(end.size(), 1);
    EXPECT_EQ(end[0].character, QLatin1Char('2'));
    EXPECT_EQ(end[0].rise, 0);
    EXPECT_EQ(end[0].opacity, 1);
}

TEST(RollingDigits, AChangeMidRollLeavesFromTheMoreVisibleCharacter)
{
    RollingDigits digits;
    digits.setText(QStringLiteral("1"), false);
    digits.setText(QStringLiteral("2"), true);
    // After a fifth of the roll the 1 is still more visible than the 2. The change to 3 therefore
    // leaves from 1, drops the 2 and starts again at progress 0.
    digits.advance(RollingDigits::rollSeconds * 0.2);
    digits.setText(QStringLiteral("3"), true);
    EXPECT_EQ(transitions(digits), QStringLiteral("13"));
    EXPECT_EQ(digits.positions().first().progress.value(), 0);

    // This time the roll is four fifths done, so the 3 has taken over and is the one that leaves
    // for the 4.
    digits.advance(RollingDigits::rollSeconds * 0.8);
    digits.setText(QStringLiteral("4"), true);
    EXPECT_EQ(transitions(digits), QStringLiteral("34"));

    // The same text again changes nothing; finishing ends every roll.
    digits.setText(QStringLiteral("4"), true);
    EXPECT_TRUE(digits.isRolling());
    digits.finish();
    EXPECT_FALSE(digits.isRolling());
    EXPECT_EQ(transitions(digits), QStringLiteral("-4"));
}

TEST(VoiceWaveformVisualizer, TheTimeRollsOnlyWhileShownAndFramesStopAfterwards)
{
    // Time passes only through advance(), and pendingCount() shows whether the view still waits
    // for a frame. The clock is declared before the view and so outlives it.
    ManualOverlayClock clock;
    VoiceWaveformVisualizer view(clock);
    view.setDurationText(QStringLiteral("0:04"));
    view.setDurationText(QStringLiteral("0:05"));
    EXPECT_FALSE(view.isRollingTime()) << "a hidden view changes its time at once";

    view.show();
    view.setDurationText(QStringLiteral("0:06"));
    EXPECT_TRUE(view.isRollingTime());
    EXPECT_EQ(view.accessibleName(), QStringLiteral("Recording in progress, duration 0:06"))
        << "the label names the new time at once";
    clock.advance(RollingDigits::rollSeconds / 2);
    EXPECT_TRUE(view.timeDigits().isRolling());
    // Half a roll has passed already, so this step goes well beyond the end. The roll has to stop
    // there and must not ask for another frame.
    clock.advance(RollingDigits::rollSeconds);
    EXPECT_FALSE(view.timeDigits().isRolling());
    EXPECT_FALSE(view.isRollingTime());
    EXPECT_EQ(clock.pendingCount(), 0);

    // A time that starts over, or appears, is there at once; hiding ends a roll.
    view.setDurationText(QStringLiteral("0:00"));
    EXPECT_FALSE(view.isRollingTime());
    // An empty text takes the time away, so the next one has no earlier time to count up from and
    // appears without a roll.
    view.setDurationText(QString());
    view.setDurationText(QStringLiteral("0:00"));
    EXPECT_FALSE(view.isRollingTime());
    view.setDurationText(QStringLiteral("0:01"));
    EXPECT_TRUE(view.isRollingTime());
    view.hide();
    EXPECT_FALSE(view.isRollingTime());
    EXPECT_FALSE(view.timeDigits().isRolling());
    EXPECT_EQ(clock.pendingCount(), 0);
}
