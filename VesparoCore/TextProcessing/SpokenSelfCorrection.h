#pragma once

#include "Common/SpeechLanguage.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <optional>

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
// A cue only corrects where the words on its two sides are a correction:
// the words after it replace as many words before it in kind. Apologies
// («we were sorry to see him go»), «no wait time», «what I meant to say»
// and the like are left as said.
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

    // How a word of the text reads: the text may hold placeholder tokens
    // that stand for numbers, times or names. None reads words as written.
    using WordReader = std::function<QString(const QString &word)>;

    // Each correcting cue replaces the words before it that the words after
    // it take back (`takenBack`). Cues are handled from the last to the
    // first, each one found again in the text as the later ones left it.
    // Cues right next to each other («sorry, I meant») act as one.
    static Result apply(const QString &text, SpeechLanguage language, const WordReader &read = {});

    // The rule for one cue, given up to 8 words on each side of it (in text
    // order): how many of the words before it the cue takes back, 0 when the
    // words are no correction. The last k words before the cue are taken
    // back by the first k after it when they restart with the same word
    // («at 3, no wait, at 4») or when, word for word, each pair is equal or
    // of one kind (numbers, names, days, near spellings) («at 3 no wait
    // 4», «Sam, sorry, Nora»). The smallest such k wins; the
    // words taken back never reach over the end of a sentence.
    static qsizetype takenBack(const QStringList &before, const QStringList &after, const WordReader &read = {});

    // Whether a cue with "sorry" in it is an apology: «I'm sorry», «we were
    // sorry to…», «sorry about…», «sorry, I…», or a bare «sorry» that opens
    // a sentence. `cue` is lower case; `before` is the text in front of the
    // cue, `after` the trimmed text after it.
    static bool isApology(const QString &cue, QStringView before, QStringView after);

    // Whether «scratch that» with nothing after it stands as a command,
    // not as words of the sentence («try not to scratch that»).
    static bool scratchesTheLastClause(QStringView before);

    // Whether a learned pair may be remembered for later takes: every word
    // it takes back is a word the recogniser got wrong (letters only, lower
    // case, not a known word of the language) said again in a near spelling
    // («postgress», «postgres»). Numbers, known words and names never are,
    // so a remembered pair cannot rewrite what later takes say.
    static bool isWorthRemembering(const SpokenCorrection &correction,
                                   const std::function<bool(const QString &word)> &isKnownWord);

    // The pair a correction teaches: the words that differ, without the
    // words both sides share at their ends and without punctuation around
    // them. None when they are not 1 to 4 words each or differ only in case.
    static std::optional<SpokenCorrection> lesson(const QStringList &discarded, const QStringList &replacement);
};
