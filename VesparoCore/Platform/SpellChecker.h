#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// An English spell checker as the cleanup's autocorrection uses it: where the
// next misspelled word is, and the one correction to put in its place. A
// checker without a dictionary finds nothing misspelled.
//
// Words are runs of letters, combining marks, digits, apostrophes and
// underscores; only words made of letters (and marks) are looked up.
// A correction is offered only for a word that is almost surely misspelled
// and only when exactly one suggestion lies at edit distance 1 from it (a
// swap of two neighbours counts as one edit): the desktop's checkers suggest,
// they do not decide, so anything less certain ("recieve": receive or
// relieve?) is left as dictated. A dictionary lacks most names, rare short
// words, word forms and loanwords, so these are never corrected: a word with
// a capital letter ("Wernher", "CPUs"), one of fewer than six letters
// ("troff") and the plural of a known word. And the one edit must be a
// common slip: two letters swapped ("becuase"), a vowel for another
// ("definately") or a letter left out ("occured"); a letter too many
// ("coulda", "multiuser", "pierogi") or another consonant ("bloodwork" is
// no "bloodworm") far more often makes a word the dictionary lacks.
//
// Thread: backends say which threads may call them.
class SpellChecker {
public:
    struct WordRange {
        qsizetype offset = 0; // UTF-16 code units
        qsizetype length = 0;
        friend bool operator==(const WordRange &, const WordRange &) = default;
    };

    virtual ~SpellChecker() = default;

    virtual bool hasDictionary() const = 0;

    // The first misspelled word that starts at or after `from`.
    std::optional<WordRange> nextMisspelledWord(const QString &text, qsizetype from) const;
    std::optional<QString> correction(const QString &word) const;

    // Fewer letters than this are never corrected.
    static constexpr qsizetype shortestCorrectedWord = 6;

    // Edits between two words, over code points: an insertion, a deletion, a
    // substitution or a swap of two neighbours counts one.
    static int editDistance(const QString &a, const QString &b);

protected:
    virtual bool isKnownWord(const QString &word) const = 0;
    virtual QStringList suggestions(const QString &word) const = 0;

private:
    // Not a name, short word or plural of a known word (see above).
    bool mayBeMisspelling(const QString &word) const;
    // The one edit from `word` to `correction` is a common slip (see above).
    static bool isCommonSlip(const QString &word, const QString &correction);
};
