/*
 * Finds words the backend's dictionary does not know and offers a replacement only when one
 * candidate is left. The scan walks UTF-16 text by code point and looks up runs made purely of
 * letters and marks. A correction passes three filters in turn: the word itself must be a
 * candidate, exactly one distinct suggestion must lie one edit away, and that edit must be a
 * common slip. Nothing is remembered between calls.
 */
#include "SpellChecker.h"

#include <QChar>

#include <algorithm>
#include <vector>

namespace {

// Words this long are not natural language; the lookup would only cost time.
constexpr qsizetype kLongestWord = 64;

// A surrogate without its partner is returned as it is with size 1, so a scan still moves on; the
// character tests refuse it.
char32_t codePointAt(const QString &text, qsizetype i, qsizetype &size)
{
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
        size = 2;
        return QChar::surrogateToUcs4(c, text.at(i + 1));
    }
    size = 1;
    return c.unicode();
}

bool isLetterOrMark(char32_t c)
{
    return !QChar::isSurrogate(c) && (QChar::isLetter(c) || QChar::isMark(c));
}

// Digits, apostrophes and underscores hold a run together, so "x86_64" or "don't" is skipped whole
// instead of having its pieces looked up as words.
bool isSpellableCharacter(char32_t c)
{
    return isLetterOrMark(c) || (!QChar::isSurrogate(c) && QChar::isDigit(c)) || c == U'\'' || c == U'\u2019'
        || c == U'_';
}

QList<uint> codePoints(const QString &text)
{
    return text.toUcs4();
}

} // namespace

std::optional<SpellChecker::WordRange> SpellChecker::nextMisspelledWord(const QString &text, qsizetype from) const
{
    if (!hasDictionary() || from < 0)
        return std::nullopt;
    qsizetype i = from;
    // Starting inside a word: that word began before `from`.
    if (i > 0 && i < text.size()) {
        qsizetype size = 0;
        qsizetype before = i - 1;
        // The unit before may be the second half of a surrogate pair; stepping to the first half
        // lets the whole character be tested.
        if (before > 0 && text.at(before).isLowSurrogate() && text.at(before - 1).isHighSurrogate())
            --before;
        // With `from` 3 in "hello wrold" the character before is a letter, so the rest of "hello"
        // is skipped and the search goes on at 5. At `from` 6 the character before is a space and
        // "wrold" is examined.
        if (isSpellableCharacter(codePointAt(text, before, size))) {
            while (i < text.size() && isSpellableCharacter(codePointAt(text, i, size)))
                i += size;
        }
    }
    while (i < text.size()) {
        qsizetype size = 0;
        if (!isSpellableCharacter(codePointAt(text, i, size))) {
            i += size;
            continue;
        }
        const qsizetype start = i;
        bool lettersOnly = true;
        while (i < text.size()) {
            const char32_t c = codePointAt(text, i, size);
            if (!isSpellableCharacter(c))
                break;
            lettersOnly = lettersOnly && isLetterOrMark(c);
            i += size;
        }
        const qsizetype length = i - start;
        // The run is consumed whether or not it is looked up, so a mixed or overlong one is passed
        // over in one piece.
        if (lettersOnly && length <= kLongestWord && !isKnownWord(text.mid(start, length)))
            return WordRange{start, length};
    }
    return std::nullopt;
}

bool SpellChecker::mayBeMisspelling(const QString &word) const
{
    if (word.size() < shortestCorrectedWord || word != word.toLower())
        return false;
    // Tries the word without its plural ending: "approaches" is looked up as "approache", then as
    // "approach", and left alone if either is known.
    const auto knownStem = [this, &word](qsizetype suffix) {
        return word.size() > suffix && isKnownWord(word.chopped(suffix));
    };
    if (word.endsWith(QLatin1Char('s')) && (knownStem(1) || (word.endsWith(QLatin1String("es")) && knownStem(2))))
        return false;
    return true;
}

std::optional<QString> SpellChecker::correction(const QString &word) const
{
    if (!hasDictionary() || word.isEmpty() || !mayBeMisspelling(word))
        return std::nullopt;
    std::optional<QString> only;
    for (const QString &suggestion : suggestions(word)) {
        if (suggestion == word || editDistance(suggestion, word) != 1)
            continue;
        // The same suggestion listed twice is no conflict; a second, different one makes the
        // choice ambiguous.
        if (only && *only != suggestion)
            return std::nullopt;
        only = suggestion;
    }
    // Tested after the loop, so a rival one edit away blocks the correction even if the rival
    // itself would be no common slip.
    if (only && !isCommonSlip(word, *only))
        return std::nullopt;
    return only;
}

// Relies on the two words being one edit apart, as correction() has checked: a correction one
// longer can then only be an insertion.
bool SpellChecker::isCommonSlip(const QString &word, const QString &correction)
{
    static const auto isVowel = [](QChar c) { return QStringView(u"aeiouy").contains(c.toLower()); };
    if (correction.size() == word.size() + 1)
        return true; // a letter left out
    if (correction.size() != word.size())
        return false; // a letter too many
    qsizetype first = 0;
    while (first < word.size() && word.at(first) == correction.at(first))
        ++first;
    if (first == word.size())
        return false;
    // For "becuase" and "because" the first difference is at 3: "ua" against "au", with "se" equal
    // after it.
    if (first + 1 < word.size() && word.at(first) == correction.at(first + 1)
        && word.at(first + 1) == correction.at(first))
        return QStringView(word).mid(first + 2) == QStringView(correction).mid(first + 2); // a swap
    // For "definately" and "definitely" the difference is at 5, "a" against "i", and the rest must
    // match.
    return isVowel(word.at(first)) && isVowel(correction.at(first))
        && QStringView(word).mid(first + 1) == QStringView(correction).mid(first + 1);
}

// Fills a table row by row: the entry at row i, column j is the cost of turning the first i code
// points of `a` into the first j of `b`.
int SpellChecker::editDistance(const QString &a, const QString &b)
{
    const QList<uint> x = codePoints(a);
    const QList<uint> y = codePoints(b);
    const qsizetype columns = y.size() + 1;
    // Three rows: an adjacent swap looks two rows back.
    std::vector<int> before(columns), previous(columns), current(columns);
    for (qsizetype j = 0; j < columns; ++j)
        previous[j] = int(j);
    for (qsizetype i = 1; i <= x.size(); ++i) {
        current[0] = int(i);
        for (qsizetype j = 1; j < columns; ++j) {
            const int substitution = previous[j - 1] + (x[i - 1] == y[j - 1] ? 0 : 1);
            int best = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
            // For "ab" and "ba" this takes the zero at the table's start plus one, giving 1 where
            // two substitutions would cost 2.
            if (i > 1 && j > 1 && x[i - 1] == y[j - 2] && x[i - 2] == y[j - 1])
                best = std::min(best, before[j - 2] + 1);
            current[j] = best;
        }
        // After both swaps `previous` is the row just filled, `before` the one above it, and
        // `current` the oldest, free to overwrite. The result is therefore read from `previous`,
        // also when `a` is empty and no row was filled.
        std::swap(before, previous);
        std::swap(previous, current);
    }
    return previous[columns - 1];
}
