#include "Overlays/MascotModel.h"
#include "Overlays/MascotTransitions.h"

#include <QColor>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Not the signal orange, so listening and transcribing differ clearly.
const QColor accent(0x33, 0x66, 0xFF);

// Premultiplied channels: a blend of two colours is a straight line here.
std::array<double, 4> premultiplied(const QColor &color)
{
    const double a = color.alphaF();
    return {color.redF() * a, color.greenF() * a, color.blueF() * a, a};
}

double distance(const QColor &a, const QColor &b)
{
    const std::array<double, 4> x = premultiplied(a);
    const std::array<double, 4> y = premultiplied(b);
    double largest = 0;
    for (std::size_t i = 0; i < x.size(); ++i)
        largest = std::max(largest, std::abs(x[i] - y[i]));
    return largest;
}

// Every channel within the two ends (unpremultiplied, as drawn).
bool within(const QColor &color, const QColor &a, const QColor &b)
{
    const auto inside = [](double value, double x, double y) {
        return value >= std::min(x, y) - 1e-3 && value <= std::max(x, y) + 1e-3;
    };
    return inside(color.redF(), a.redF(), b.redF()) && inside(color.greenF(), a.greenF(), b.greenF())
        && inside(color.blueF(), a.blueF(), b.blueF()) && inside(color.alphaF(), a.alphaF(), b.alphaF());
}

} // namespace

TEST(MascotTransitions, AMoodChangeSpringsTheCapsuleFromOneFillToTheNext)
{
    struct Case {
        const char *name;
        TuvoMascotMood from;
        TuvoMascotMood to;
    };
    const Case cases[] = {
        {"idle to listening", TuvoMascotMood::idle, TuvoMascotMood::listening},
        {"listening to transcribing", TuvoMascotMood::listening, TuvoMascotMood::transcribing},
        {"transcribing to happy", TuvoMascotMood::transcribing, TuvoMascotMood::happy},
        {"happy to idle", TuvoMascotMood::happy, TuvoMascotMood::idle},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QColor start = MascotMood::capsuleColor(c.from, accent);
        const QColor end = MascotMood::capsuleColor(c.to, accent);
        MascotTransitions t(c.from, accent);
        EXPECT_EQ(t.capsuleColor(10), start);
        t.follow(c.to, accent, 10);
        EXPECT_LT(distance(t.capsuleColor(10), start), 1e-3) << "no jump when it starts";
        EXPECT_TRUE(t.isMoving(10));

        const QColor partway = t.capsuleColor(10.05);
        EXPECT_TRUE(within(partway, start, end)) << partway.name(QColor::HexArgb).toStdString();
        EXPECT_GT(distance(partway, start), 0.05);
        EXPECT_GT(distance(partway, end), 0.05);

        EXPECT_FALSE(t.isMoving(11.5)) << "settles";
        EXPECT_EQ(t.capsuleColor(11.5), end);
    }
}

TEST(MascotTransitions, TheActivityBadgeStaysWhileItLeavesAndKeepsItsLook)
{
    MascotTransitions t(TuvoMascotMood::idle, accent);
    EXPECT_FALSE(t.showsBadge(0));

    t.follow(TuvoMascotMood::listening, accent, 0);
    EXPECT_TRUE(t.showsBadge(0));
    EXPECT_DOUBLE_EQ(t.badgePresence(0), 0) << "comes in from the top edge, unseen";
    const double entering = t.badgePresence(0.1);
    EXPECT_GT(entering, 0.2);
    EXPECT_LT(entering, 0.95);
    t.follow(TuvoMascotMood::transcribing, accent, 2);
    EXPECT_DOUBLE_EQ(t.badgePresence(2), 1) << "settled, and a new badge mood does not move it";
    EXPECT_EQ(t.badgeMood(), TuvoMascotMood::transcribing);

    t.follow(TuvoMascotMood::happy, accent, 4);
    const double leaving = t.badgePresence(4.1);
    EXPECT_GT(leaving, 0.05);
    EXPECT_LT(leaving, 0.8);
    EXPECT_TRUE(t.showsBadge(4.1)) << "still drawn while it leaves";
    EXPECT_EQ(t.badgeMood(), TuvoMascotMood::transcribing) << "with the ring it had";

    EXPECT_FALSE(t.showsBadge(5.5)) << "gone once settled";
    EXPECT_DOUBLE_EQ(t.badgePresence(5.5), 0);
    EXPECT_FALSE(t.isMoving(5.5));

    // Moods without the badge leave it alone.
    t.follow(TuvoMascotMood::idle, accent, 6);
    EXPECT_FALSE(t.showsBadge(6));
    EXPECT_DOUBLE_EQ(t.badgePresence(6.1), 0);

    // Unseen for a day (a hidden mascot), it settles at once instead of
    // stepping through the whole gap.
    t.follow(TuvoMascotMood::listening, accent, 7);
    EXPECT_FALSE(t.isMoving(7 + 86400));
    EXPECT_DOUBLE_EQ(t.badgePresence(7 + 86400), 1);
}

TEST(MascotTransitions, AnInterruptedSpringTurnsRoundWithoutAJump)
{
    MascotTransitions t(TuvoMascotMood::idle, accent);
    const QColor idle = MascotMood::capsuleColor(TuvoMascotMood::idle, accent);
    t.follow(TuvoMascotMood::listening, accent, 0);

    constexpr double step = 1.0 / 120;
    double presence = t.badgePresence(0);
    QColor color = t.capsuleColor(0);
    double turnedAt = 0;
    double lowestAfterTurn = 1;
    for (int i = 1; i <= 240; ++i) {
        const double now = i * step;
        if (i == 12) { // 0.1 s in, back to idle
            turnedAt = t.badgePresence(now);
            t.follow(TuvoMascotMood::idle, accent, now);
        }
        const double nextPresence = t.badgePresence(now);
        const QColor nextColor = t.capsuleColor(now);
        EXPECT_LT(std::abs(nextPresence - presence), 0.12) << "at " << now << " s";
        EXPECT_LT(distance(nextColor, color), 0.12) << "at " << now << " s";
        if (i > 12)
            lowestAfterTurn = std::min(lowestAfterTurn, nextPresence);
        presence = nextPresence;
        color = nextColor;
    }
    EXPECT_GT(turnedAt, 0.2);
    EXPECT_LT(lowestAfterTurn, 0.01) << "went back out";
    EXPECT_FALSE(t.isMoving(2));
    EXPECT_FALSE(t.showsBadge(2));
    EXPECT_EQ(t.capsuleColor(2), idle);
}

TEST(MascotTransitions, AnAccentChangeAloneFollowsAtOnceOrJoinsTheSpringUnderWay)
{
    const QColor blue(0x11, 0x22, 0x88);
    MascotTransitions t(TuvoMascotMood::listening, accent);
    t.follow(TuvoMascotMood::listening, blue, 1);
    EXPECT_FALSE(t.isMoving(1));
    EXPECT_EQ(t.capsuleColor(1), MascotMood::capsuleColor(TuvoMascotMood::listening, blue));

    t.follow(TuvoMascotMood::idle, blue, 2);
    t.follow(TuvoMascotMood::listening, accent, 2.05);
    t.follow(TuvoMascotMood::listening, blue, 2.1);
    EXPECT_TRUE(t.isMoving(2.1)) << "still on its way, now to the new fill";
    EXPECT_FALSE(t.isMoving(4));
    EXPECT_EQ(t.capsuleColor(4), MascotMood::capsuleColor(TuvoMascotMood::listening, blue));
}
