#pragma once

#include "Common/SpeechLanguage.h"

#include <QList>
#include <QString>

// A correction the speaker made aloud: the words said first and dropped, and
// the words that replaced them.
struct SpokenCorrection {
    QString discarded;
    QString replacement;
    friend bool operator==(const SpokenCorrection &, const SpokenCorrection &) = default;
};

// Applies the corrections people speak while dictating: «at 3 no wait 4»,
// «send it to Sam, sorry, Nora», «buy bread, scratch that». English, Hinglish
// and automatic detection only; other languages pass through unchanged.
//
// Static and pure; any thread.
class SpokenSelfCorrection {
public:
    SpokenSelfCorrection() = delete;

    struct Result {
        QString text;
        // Learnable pairs, from the last cue to the first.
        QList<SpokenCorrection> learned;
    };

    // Each cue replaces up to 8 words before it with as many words after it.
    // Cues are handled from the last to the first, each one found again in
    // the text as the later ones left it. Cues right next to each other
    // («sorry, I meant») act as one.
    static Result apply(const QString &text, SpeechLanguage language);
};
