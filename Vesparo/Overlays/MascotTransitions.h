#pragma once

#include "Overlays/MascotModel.h"
#include "Theme/SpringValue.h"

#include <QColor>

#include <array>
#include <optional>

// The mascot's changes of state, in motion: the activity badge springs in
// when it comes and out when it goes (and stays drawn until it has gone),
// and the name badge's fill springs from one mood's colour to the next.
// An interrupted spring turns round from where it is, at the speed it had.
//
// Holds no timer: the springs are stepped up to the time they are asked
// about (a time earlier than the last one counts as no time at all). Main
// thread only.
class MascotTransitions {
public:
    static constexpr double badgeResponse = 0.35;
    static constexpr double badgeDamping = 0.8;
    static constexpr double moodResponse = 0.28;
    static constexpr double moodDamping = 0.75;
    // A longer gap than this (a hidden view) ends every spring at once:
    // all of them settle well within it.
    static constexpr double longestStep = 5;

    // At rest in `mood`.
    MascotTransitions(TuvoMascotMood mood, const QColor &accent);

    // Takes the model's mood and accent from `now` on. Whether the badge
    // shows springs its presence; a new mood springs the capsule colour; a
    // new accent alone follows it at once, or joins a spring under way.
    void follow(TuvoMascotMood mood, const QColor &accent, double now);
    // Ends every spring on its target.
    void finish();

    // The badge's presence: 0 gone (faded out at the top edge), 1 in its
    // place; a spring passes either end a little.
    double badgePresence(double now);
    // Whether the badge is on screen: shown, or still leaving.
    bool showsBadge(double now);
    // The mood the badge's content is drawn for: the last one that showed
    // it, so a leaving badge keeps its look.
    TuvoMascotMood badgeMood() const { return m_badgeMood; }
    // The name badge's fill.
    QColor capsuleColor(double now);
    // Whether any spring still moves.
    bool isMoving(double now);

private:
    void advance(double now);
    void moveCapsuleTo(const QColor &color, bool animated);
    bool capsuleSettled() const;

    TuvoMascotMood m_mood;
    TuvoMascotMood m_badgeMood;
    QColor m_accent;
    SpringValue m_presence;
    // Premultiplied red, green, blue and alpha in 0...1: a fade from or to
    // a faint colour does not pass through grey.
    std::array<SpringValue, 4> m_capsule;
    QColor m_capsuleTarget;
    std::optional<double> m_time;
};
