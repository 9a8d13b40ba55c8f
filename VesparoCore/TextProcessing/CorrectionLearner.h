#pragma once

#include <QList>
#include <QString>

class PersonalDictionaryStore;

// Teaches the personal dictionary from a correction of a past take: the words
// that were heard and the words the user wrote instead become automatic
// entries, so the same mistake is replaced in later takes.
//
// Static; used on the main thread like every write to the store.
class CorrectionLearner {
public:
    CorrectionLearner() = delete;

    // One learned pair: words as heard and the words wanted.
    struct Lesson {
        QString spoken;
        QString replacement;
        friend bool operator==(const Lesson &, const Lesson &) = default;
    };

    // Texts of up to 8 words on both sides are learned whole; longer ones by
    // their differing stretches of at most 5 words. Texts that are empty or
    // equal ignoring case (and runs of white space) teach nothing.
    static QList<Lesson> lessons(const QString &heard, const QString &corrected);

    // Writes each lesson as an automatic entry and returns how many the store
    // accepted (a spoken form with a manual entry counts, unchanged). A failed
    // write leaves its message in the store's lastError and the rest go on.
    static int apply(const QString &heard, const QString &corrected, PersonalDictionaryStore &store);
};
