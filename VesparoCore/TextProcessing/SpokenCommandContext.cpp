#include "SpokenCommandContext.h"

#include "TextScan.h"

#include <algorithm>

namespace {

// Articles, possessive pronouns and other words that open a noun phrase
// (a possessive noun, "Tom's", does too).
const QSet<QString> kDeterminers{
    "a",   "an",    "the",   "these",   "those", "my",    "your",    "his",     "her",
    "its", "our",   "their", "each",    "every", "no",    "any",     "some",    "another",
    "which", "whose", "either", "neither",
};

// "this" and "that" also end clauses ("I said that"); they open a noun
// phrase after a preposition ("in that period").
const QSet<QString> kDemonstratives{"this", "that"};
const QSet<QString> kPrepositions{
    "in", "during", "at", "for", "over", "from", "since", "until", "throughout", "after", "before",
    "of", "on", "by", "with", "within", "about", "through", "into", "across", "around",
};

// Words ending in "'s" that are no possessives.
const QSet<QString> kContractionWords{
    "it's", "that's", "what's", "let's", "he's", "she's", "there's", "here's", "who's", "where's", "how's",
    "when's", "why's",
};

// Adjectives that stand between an article and these nouns in ordinary
// speech ("a missing comma", "the Oxford comma", "a long period", "the
// sigmoid colon", "a whole new line"). Not every adjective: after "the" and
// a noun ("I fed the dog comma") a command is just as likely.
const QSet<QString> kModifiers{
    "missing",   "extra",      "serial",      "oxford",     "trailing",   "stray",       "misplaced", "wrong",
    "single",    "double",     "inverted",    "final",      "initial",    "first",       "second",    "third",
    "last",      "next",       "previous",    "following",  "same",       "different",   "whole",     "entire",
    "long",      "short",      "brief",       "given",      "certain",    "specific",    "particular", "limited",
    "extended",  "trial",      "probation",   "probationary", "grace",    "waiting",     "cooling",   "notice",
    "transition", "transitional", "billing",  "reporting",  "accounting", "fiscal",      "holiday",   "school",
    "study",     "rest",       "time",        "early",      "late",       "earlier",     "later",     "modern",
    "colonial",  "classical",  "medieval",    "victorian",  "historical", "critical",    "key",       "good",
    "bad",       "tough",      "hard",        "difficult",  "great",      "happy",       "sad",       "dark",
    "golden",    "busy",       "quiet",       "calm",       "new",        "old",         "big",       "small",
    "little",    "tiny",       "huge",        "sigmoid",    "transverse", "ascending",   "descending", "healthy",
    "irritable",
};

bool isCommandWordCharacter(char32_t c)
{
    return TextScan::isLetter(c) || QChar::isMark(c) || c == U'\'' || c == U'\u2019';
}

bool isSpaceOrTab(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

} // namespace

QString SpokenCommandContext::wordBefore(QStringView text, qsizetype position, qsizetype *wordStart)
{
    qsizetype end = std::min(position, text.size());
    while (end > 0 && isSpaceOrTab(text.at(end - 1)))
        --end;
    qsizetype start = end;
    while (start > 0) {
        qsizetype before = start - 1;
        if (before > 0 && text.at(before).isLowSurrogate() && text.at(before - 1).isHighSurrogate())
            --before;
        if (!isCommandWordCharacter(TextScan::codePointAt(text, before).value))
            break;
        start = before;
    }
    if (wordStart)
        *wordStart = start;
    return text.mid(start, end - start).toString().toLower();
}

QString SpokenCommandContext::wordAfter(QStringView text, qsizetype position)
{
    qsizetype start = std::max<qsizetype>(position, 0);
    while (start < text.size() && isSpaceOrTab(text.at(start)))
        ++start;
    qsizetype end = start;
    while (end < text.size()) {
        const TextScan::CodePoint cp = TextScan::codePointAt(text, end);
        if (!isCommandWordCharacter(cp.value))
            break;
        end += cp.size;
    }
    return text.mid(start, end - start).toString().toLower();
}

bool SpokenCommandContext::isOrdinaryNoun(QStringView text, qsizetype start, qsizetype end, const QSet<QString> &heads)
{
    const QString next = wordAfter(text, end);
    if (next == QLatin1String("of") || heads.contains(next))
        return true;
    // Joined by a hyphen ("comma-separated") it is part of a word.
    if (end < text.size() && text.at(end) == QLatin1Char('-'))
        return true;
    qsizetype previousStart = 0;
    const QString previous = wordBefore(text, start, &previousStart);
    if (previous.isEmpty())
        return false;
    const auto opensNounPhrase = [text](QString word, qsizetype wordStart) {
        word.replace(QChar(0x2019), QLatin1Char('\''));
        const bool possessive = (word.endsWith(QLatin1String("'s")) && !kContractionWords.contains(word))
            || (word.size() > 2 && word.endsWith(QLatin1String("s'")));
        return possessive || kDeterminers.contains(word)
            || (kDemonstratives.contains(word) && kPrepositions.contains(wordBefore(text, wordStart)));
    };
    if (opensNounPhrase(previous, previousStart))
        return true;
    if (!kModifiers.contains(previous))
        return false;
    qsizetype secondStart = 0;
    const QString second = wordBefore(text, previousStart, &secondStart);
    return opensNounPhrase(second, secondStart);
}
