/*
 * Describes each choice of listening indicator as one table row holding its texts and two
 * visibility flags. Callers can ask showsListeningHUD() and showsTuvo() separately instead of
 * comparing cases, and both answers come from the row that entry() finds.
 */
#pragma once

#include "Common/RawValueEnum.h"

#include <array>

// Which listening indicator is shown while dictating: the pill, the mascot or both.
enum class ListeningPresenceModeCase { listeningHUD, tuvo, both };

class ListeningPresenceMode : public RawValueEnum<ListeningPresenceMode, ListeningPresenceModeCase> {
public:
    using enum ListeningPresenceModeCase;

    struct Entry {
        ListeningPresenceModeCase value;
        const char *rawValue;
        const char *displayName;
        const char *detail;
        bool showsListeningHUD;
        bool showsTuvo;
    };

    constexpr ListeningPresenceMode(ListeningPresenceModeCase c = listeningHUD) : RawValueEnum(c) {}

    QString detail() const { return QString::fromUtf8(entry().detail); }
    bool showsListeningHUD() const { return entry().showsListeningHUD; }
    bool showsTuvo() const { return entry().showsTuvo; }

    static constexpr const std::array<Entry, 3> &entries() { return kEntries; }

private:
    // Each row sets at least one flag, so no mode hides both indicators. The detail sentence
    // repeats in words what the flags say, as with tuvo, where false and true match "Show TUVO
    // only", so edit them together.
    static constexpr std::array<Entry, 3> kEntries{{
        {ListeningPresenceModeCase::listeningHUD, "listeningHUD", "Listening HUD", "Show the Listening pill only. TUVO stays hidden.", true, false},
        {ListeningPresenceModeCase::tuvo, "tuvo", "TUVO", "Show TUVO only. The Listening pill stays hidden.", false, true},
        {ListeningPresenceModeCase::both, "both", "Both", "Show the Listening pill and TUVO together.", true, true},
    }};
};
