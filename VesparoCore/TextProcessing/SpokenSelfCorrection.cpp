#include "SpokenSelfCorrection.h"

#include "Platform/SpellChecker.h"
#include "TextPattern.h"
#include "TextScan.h"

#include <QSet>

#include <algorithm>
#include <cstring>

namespace {

const TextPattern &cuePattern()
{
    static const TextPattern pattern(
        "(?i)\\b(?:no\\s*,?\\s*)?(?:sorry matlab|nahi matlab|i meant|scratch that|no wait|sorry)\\b\\s*,?\\s*");
    return pattern;
}

const TextPattern &spaceRuns()
{
    static const TextPattern pattern("[\\t ]{2,}");
    return pattern;
}

// White space is never outside the BMP, so a code unit test matches the code
// point test (surrogates are never white space).
bool isWhite(QChar c)
{
    return TextScan::isWhiteSpace(c.unicode());
}

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

bool isClauseSeparator(QChar c)
{
    return c == QLatin1Char(',') || c == QLatin1Char('.') || c == QLatin1Char('!') || c == QLatin1Char('?')
        || c == QLatin1Char(';');
}

// The word as it reads, lower-cased, without punctuation around it.
QString bare(const QString &word, const SpokenSelfCorrection::WordReader &read)
{
    const QString readAs = read ? read(word) : word;
    return TextScan::trimmedWhere(readAs, TextScan::isPunctuation).toLower();
}

bool endsASentence(QStringView word)
{
    return word.endsWith(u'.') || word.endsWith(u'!') || word.endsWith(u'?');
}

const QSet<QString> &numberWords()
{
    static const QSet<QString> words{
        "zero", "oh", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten", "eleven",
        "twelve", "thirteen", "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen", "twenty",
        "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety", "hundred", "thousand", "million",
        "dozen", "half", "first", "second", "third", "fourth", "fifth", "sixth", "seventh", "eighth", "ninth",
        "tenth"};
    return words;
}

bool isNumber(const QString &word)
{
    static const TextPattern written(R"(^[$€£₹]?\d[\d.,:/]*(?:%|am|pm|st|nd|rd|th|k|s)?$)");
    return numberWords().contains(word) || written.matches(word);
}

bool isDay(const QString &word)
{
    static const QSet<QString> days{"monday", "tuesday", "wednesday", "thursday", "friday", "saturday",
                                    "sunday", "today", "tomorrow", "tonight", "yesterday"};
    return days.contains(word);
}

// A capitalised word that is not "I" or a word any sentence may open with.
bool isName(const QString &word, const SpokenSelfCorrection::WordReader &read)
{
    static const QSet<QString> openers{
        "i", "i'm", "i'll", "i've", "i'd", "the", "a", "an", "we", "you", "they", "he", "she", "it", "this", "that",
        "these", "those", "there", "here", "my", "our", "your", "their", "his", "her", "its", "and", "but", "so",
        "or", "if", "when", "then", "also", "just", "please", "thanks", "yes", "no", "not", "what", "why", "how",
        "who", "where", "let's", "let", "ok", "okay", "sorry", "wait"};
    const QString readAs = TextScan::trimmedWhere(read ? read(word) : word, TextScan::isPunctuation);
    if (readAs.isEmpty() || openers.contains(readAs.toLower()))
        return false;
    const TextScan::CodePoint first = TextScan::codePointAt(readAs, 0);
    return TextScan::isLetter(first.value) && QChar::isUpper(first.value);
}

// The same word spelled a little differently («postgress», «postgres»).
// Short words are left out: «that» and «what» are no respelling.
bool isRespelling(const QString &a, const QString &b)
{
    const auto letters = [](const QString &w) {
        return w.size() >= 5 && std::all_of(w.begin(), w.end(), [](QChar c) { return c.isLetter(); });
    };
    if (!letters(a) || !letters(b) || a.front() != b.front())
        return false;
    const qsizetype longer = std::max(a.size(), b.size());
    return SpellChecker::editDistance(a, b) <= std::max<qsizetype>(1, longer / 4);
}

bool sameKind(const QString &a, const QString &b, const SpokenSelfCorrection::WordReader &read)
{
    const QString x = bare(a, read);
    const QString y = bare(b, read);
    return (isNumber(x) && isNumber(y)) || (isDay(x) && isDay(y)) || (isName(a, read) && isName(b, read))
        || isRespelling(x, y);
}

// The last word of `text` lower-cased without punctuation around it.
QString lastWord(QStringView text)
{
    const QStringList words = TextScan::words(text.right(64));
    return words.isEmpty() ? QString() : TextScan::trimmedWhere(words.last(), TextScan::isPunctuation).toLower();
}

// Text made of sentence and clause marks only: the cue ended the take.
bool onlyMarks(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return c.isSpace() || c == u'.' || c == u'!' || c == u'?' || c == u',' || c == u';' || c == u':';
    });
}

// Up to `max` words from the start of `text`.
QStringList leadingWords(QStringView text, qsizetype max)
{
    QStringList found;
    qsizetype i = 0;
    while (found.size() < max) {
        while (i < text.size() && isWhite(text.at(i)))
            ++i;
        if (i == text.size())
            break;
        const qsizetype begin = i;
        while (i < text.size() && !isWhite(text.at(i)))
            ++i;
        found.append(text.mid(begin, i - begin).toString());
    }
    return found;
}

// Up to `max` words from the end of `text`, in order, and where the first of
// them starts.
struct TrailingWords {
    QStringList words;
    qsizetype firstStart = 0;
};

TrailingWords trailingWords(QStringView text, qsizetype max)
{
    TrailingWords found{{}, text.size()};
    qsizetype i = text.size();
    while (found.words.size() < max) {
        while (i > 0 && isWhite(text.at(i - 1)))
            --i;
        if (i == 0)
            break;
        const qsizetype wordEnd = i;
        while (i > 0 && !isWhite(text.at(i - 1)))
            --i;
        found.words.prepend(text.mid(i, wordEnd - i).toString());
        found.firstStart = i;
    }
    return found;
}

// A cue match, and the failed tries before it, read at most this far past
// the match's end; a match that ends this far before the end of the searched
// text is found the same when the text is cut there.
constexpr qsizetype settledMargin = 64;

// Cues are handled from the last to the first; each rewrite changes only the
// text in front of the cue. The text is held as a gap buffer: the head (still
// searched for cues) at the front of `buffer`, the text after the handled
// cues at its back, so a rewrite costs the words it touches, not the text.
//
// Until the first word rewrite the head is the input as it is; that rewrite
// joins the head's words with single spaces, and from then on every rewrite
// only cuts the head shorter. The cues found in the head are kept between
// rewrites and searched again only near the cut, where the cut could change
// them.
class CueRewriter {
public:
    CueRewriter(const QString &text, const SpokenSelfCorrection::WordReader &read)
        : m_read(read)
        , m_buffer(text)
        , m_headEnd(text.size())
        , m_boundary(text.size())
        , m_tailStart(text.size())
        , m_tailEnd(text.size())
    {
        rebuildSearchText();
    }

    SpokenSelfCorrection::Result run(const QString &text)
    {
        SpokenSelfCorrection::Result result{text, {}};
        bool rewritten = false;
        while (m_boundary > 0 && !m_cues.isEmpty()) {
            qsizetype start = m_cues.last().start;
            const qsizetype end = m_cues.last().end;
            for (qsizetype k = m_cues.size() - 2; k >= 0 && m_cues.at(k).end == start; --k)
                start = m_cues.at(k).start;
            const QString cue = m_buffer.mid(start, end - start);
            const QString lowerCue = cue.toLower();
            // The text after the cue moves to the tail; the text itself is
            // unchanged by this.
            moveToTail(end);
            if (!rewrite(start, lowerCue, result.learned)) {
                setBoundary(start);
                continue;
            }
            rewritten = true;
        }
        if (!rewritten)
            return {text, {}};
        QString joined = m_buffer.left(m_headEnd);
        joined.append(QStringView(m_buffer).mid(m_tailStart, m_tailEnd - m_tailStart));
        result.text = TextScan::trimmed(spaceRuns().replaceAllLiteral(joined, u" "));
        return result;
    }

private:
    struct Span {
        qsizetype start;
        qsizetype end;
    };

    // Rewrites the text around the cue at `start`, whose following text is
    // already in the tail. False when the cue is left as it is.
    bool rewrite(qsizetype start, const QString &lowerCue, QList<SpokenCorrection> &learned)
    {
        const QStringView before = QStringView(m_buffer).left(start);
        const QStringView right = m_tailContentStart < 0
            ? QStringView()
            : QStringView(m_buffer).mid(m_tailContentStart, m_tailContentEnd - m_tailContentStart);
        qsizetype newHeadStart = 0;
        qsizetype newHeadEnd = 0;
        bool joinWords = false;
        if (onlyMarks(right)) {
            if (!lowerCue.contains(QLatin1String("scratch that"))
                || !SpokenSelfCorrection::scratchesTheLastClause(before))
                return false;
            // The cue's own full stop goes with it.
            m_tailStart = m_tailEnd;
            m_tailContentStart = m_tailContentEnd = -1;
            const Span kept = withoutLastClause(before);
            newHeadStart = kept.start;
            newHeadEnd = kept.end;
        } else {
            if (SpokenSelfCorrection::isApology(lowerCue, before, right))
                return false;
            const QStringList rightWords = leadingWords(right, 8);
            const TrailingWords leftWords = trailingWords(before, 8);
            const qsizetype n = SpokenSelfCorrection::takenBack(leftWords.words, rightWords, m_read);
            if (n == 0)
                return false;
            const QStringList discarded = leftWords.words.mid(leftWords.words.size() - n);
            const std::optional<SpokenCorrection> pair = SpokenSelfCorrection::lesson(discarded, rightWords.mid(0, n));
            if (pair)
                learned.append(*pair);
            const qsizetype cut = n == leftWords.words.size()
                ? leftWords.firstStart
                : trailingWords(before, n).firstStart;
            newHeadEnd = cut;
            joinWords = true;
        }

        // The rest after the cue loses its spaces and tabs at both ends.
        while (m_tailStart < m_tailEnd && isBlank(m_buffer.at(m_tailStart)))
            ++m_tailStart;
        while (m_tailEnd > m_tailStart && isBlank(m_buffer.at(m_tailEnd - 1)))
            --m_tailEnd;

        if (joinWords && m_wordsJoined) {
            // Already single-spaced: dropping words is a cut before the
            // space in front of the first dropped word.
            m_headEnd = newHeadEnd > 0 ? newHeadEnd - 1 : 0;
            setBoundary(m_headEnd);
        } else if (joinWords) {
            m_headEnd = joinedWords(newHeadEnd);
            m_wordsJoined = true;
            m_boundary = m_headEnd;
            rebuildSearchText();
        } else if (newHeadStart > 0 && newHeadEnd > newHeadStart) {
            std::memmove(m_buffer.data(), m_buffer.constData() + newHeadStart,
                         size_t(newHeadEnd - newHeadStart) * sizeof(QChar));
            m_headEnd = newHeadEnd - newHeadStart;
            m_boundary = m_headEnd;
            rebuildSearchText();
        } else {
            m_headEnd = std::max<qsizetype>(0, newHeadEnd - newHeadStart);
            setBoundary(m_headEnd);
        }
        if (m_headEnd > 0 && m_tailStart < m_tailEnd) {
            // The gap still holds at least the cue, so there is room.
            --m_tailStart;
            m_buffer[m_tailStart] = QLatin1Char(' ');
        }
        return true;
    }

    // The head [0, `before`'s end) trimmed and without its last clause (split at
    // ",.!?;"), for "scratch that": the span of the head that stays.
    static Span withoutLastClause(QStringView before)
    {
        qsizetype first = 0;
        while (first < before.size() && isWhite(before.at(first)))
            ++first;
        qsizetype last = before.size();
        while (last > first && isWhite(before.at(last - 1)))
            --last;
        qsizetype pieceEnd = last;
        while (pieceEnd > first && isClauseSeparator(before.at(pieceEnd - 1)))
            --pieceEnd;
        if (pieceEnd == first)
            return {0, 0};
        qsizetype pieceStart = pieceEnd;
        while (pieceStart > first && !isClauseSeparator(before.at(pieceStart - 1)))
            --pieceStart;
        qsizetype clauseStart = pieceStart;
        while (clauseStart < pieceEnd && isWhite(before.at(clauseStart)))
            ++clauseStart;
        if (clauseStart == pieceEnd)
            return {first, last};
        qsizetype keptEnd = clauseStart;
        while (keptEnd > first && isWhite(before.at(keptEnd - 1)))
            --keptEnd;
        if (keptEnd == first)
            return {0, 0};
        return {first, keptEnd};
    }

    // Joins the words of the head's first `end` units with single spaces, in
    // place; returns the new length.
    qsizetype joinedWords(qsizetype end)
    {
        QChar *data = m_buffer.data();
        qsizetype out = 0;
        qsizetype i = 0;
        while (i < end) {
            while (i < end && isWhite(data[i]))
                ++i;
            if (i == end)
                break;
            if (out > 0)
                data[out++] = QLatin1Char(' ');
            while (i < end && !isWhite(data[i]))
                data[out++] = data[i++];
        }
        return out;
    }

    // Moves the head's text from `from` on to the front of the tail.
    void moveToTail(qsizetype from)
    {
        const qsizetype length = m_headEnd - from;
        if (length <= 0)
            return;
        const qsizetype newStart = m_tailStart - length;
        std::memmove(m_buffer.data() + newStart, m_buffer.constData() + from, size_t(length) * sizeof(QChar));
        qsizetype content = newStart;
        while (content < m_tailStart && isWhite(m_buffer.at(content)))
            ++content;
        if (content < m_tailStart) {
            if (m_tailContentStart < 0) {
                qsizetype contentEnd = m_tailStart;
                while (isWhite(m_buffer.at(contentEnd - 1)))
                    --contentEnd;
                m_tailContentEnd = contentEnd;
            }
            m_tailContentStart = content;
        }
        m_tailStart = newStart;
        m_headEnd = from;
    }

    // Cues are searched before `boundary` only; those near the old end are
    // searched again.
    void setBoundary(qsizetype boundary)
    {
        m_boundary = boundary;
        while (!m_cues.isEmpty() && m_cues.last().end + settledMargin > m_boundary)
            m_cues.removeLast();
        if (m_boundary > 0 && m_searchText.at(m_boundary - 1).isHighSurrogate())
            m_searchText[m_boundary - 1] = QChar(QChar::ReplacementCharacter);
        findCues(m_cues.isEmpty() ? 0 : m_cues.last().end);
    }

    void rebuildSearchText()
    {
        m_searchText = TextPattern::withValidUtf16(m_buffer.left(m_boundary));
        m_cues.clear();
        findCues(0);
    }

    void findCues(qsizetype from)
    {
        if (m_boundary == 0 || !cuePattern().isValid())
            return;
        QRegularExpressionMatchIterator it =
            cuePattern().regex().globalMatch(QStringView(m_searchText).left(m_boundary), from);
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            m_cues.append(Span{match.capturedStart(), match.capturedEnd()});
        }
    }

    const SpokenSelfCorrection::WordReader &m_read;
    QString m_buffer;
    // The head with unpaired surrogates read as U+FFFD, as the expression
    // engine needs; same positions as the head.
    QString m_searchText;
    qsizetype m_headEnd;
    qsizetype m_boundary;
    qsizetype m_tailStart;
    qsizetype m_tailEnd;
    // The tail's text without white space at its ends; -1 while it has none.
    qsizetype m_tailContentStart = -1;
    qsizetype m_tailContentEnd = -1;
    bool m_wordsJoined = false;
    QList<Span> m_cues;
};

} // namespace

SpokenSelfCorrection::Result SpokenSelfCorrection::apply(const QString &text, SpeechLanguage language,
                                                         const WordReader &read)
{
    const QString code = language.rawValue();
    if (code != QLatin1String("en") && code != QLatin1String("auto") && code != QLatin1String("hinglish"))
        return {text, {}};

    return CueRewriter(text, read).run(text);
}

qsizetype SpokenSelfCorrection::takenBack(const QStringList &before, const QStringList &after, const WordReader &read)
{
    const qsizetype most = std::min({before.size(), after.size(), qsizetype(8)});
    for (qsizetype k = 1; k <= most; ++k) {
        const QStringList x = before.mid(before.size() - k);
        const QStringList y = after.mid(0, k);
        // Taking back more would reach into the sentence before.
        if (k > 1 && endsASentence(x.first()))
            break;
        // Words said again unchanged («the server, no wait, the server»)
        // are a correction too: the cue goes, and nothing is learned.
        bool inKind = true;
        for (qsizetype i = 0; i < k; ++i) {
            if (bare(x.at(i), read) != bare(y.at(i), read))
                inKind = inKind && sameKind(x.at(i), y.at(i), read);
        }
        const QString opening = bare(x.first(), read);
        const bool restart = k > 1 && !opening.isEmpty() && opening == bare(y.first(), read);
        if (restart || inKind)
            return k;
    }
    return 0;
}

bool SpokenSelfCorrection::isApology(const QString &cue, QStringView before, QStringView after)
{
    if (!cue.contains(QLatin1String("sorry")) || cue.contains(QLatin1String("matlab")))
        return false;
    const QString tail = before.right(8).toString().toLower();
    if (tail.endsWith(QLatin1String("i'm ")) || tail.endsWith(QLatin1String("im "))
        || tail.endsWith(QLatin1String("i am ")))
        return true;
    // "no, sorry" and "sorry, I meant" are corrections whatever follows.
    if (cue.contains(QLatin1String("no")) || cue.contains(QLatin1String("i meant")))
        return false;

    // «we were sorry», «so sorry», «he's sorry»; a bare sorry that opens a
    // sentence apologises too.
    static const QSet<QString> leads{"am", "are", "is", "was", "were", "be", "been", "being", "feel", "feels",
                                     "felt", "so", "very", "really", "truly", "deeply", "terribly", "awfully",
                                     "too", "extremely", "genuinely", "sincerely", "say", "says", "said", "saying"};
    const QString trimmedBefore = TextScan::trimmed(before);
    if (trimmedBefore.isEmpty() || endsASentence(trimmedBefore))
        return true;
    const QString previous = lastWord(trimmedBefore);
    if (leads.contains(previous) || previous.endsWith(QLatin1String("'m")) || previous.endsWith(QLatin1String("'re"))
        || previous.endsWith(QLatin1String("'s")))
        return true;

    // «sorry about the delay», «sorry, I can't», «sorry to ask»; but «to
    // Sam, sorry, to Nora» corrects.
    static const QSet<QString> follows{"about", "for", "that", "but", "if", "i", "i'm", "i've", "i'll", "i'd",
                                       "we", "we're", "we've", "we'll", "we'd", "you", "it", "it's", "guys",
                                       "everyone", "folks", "all", "again"};
    const QStringList next = TextScan::words(after.left(32));
    if (next.isEmpty())
        return false;
    const QString word = TextScan::trimmedWhere(next.first(), TextScan::isPunctuation).toLower();
    return follows.contains(word) || (word == QLatin1String("to") && !cue.contains(u','));
}

bool SpokenSelfCorrection::scratchesTheLastClause(QStringView before)
{
    static const QSet<QString> partOfASentence{
        "to", "will", "would", "can", "could", "should", "must", "might", "may", "shall", "please", "not",
        "never", "just", "also", "then", "really", "even", "ever", "don't", "didn't", "doesn't", "won't", "can't",
        "couldn't", "wouldn't", "shouldn't", "i", "we", "you", "they", "he", "she", "it", "let's", "gonna",
        "wanna", "and", "or"};
    const QString trimmedBefore = TextScan::trimmed(before);
    if (trimmedBefore.isEmpty())
        return true;
    const QChar last = trimmedBefore.back();
    if (last == u',' || last == u'.' || last == u'!' || last == u'?' || last == u';')
        return true;
    const QString previous = lastWord(trimmedBefore);
    return !partOfASentence.contains(previous) && !previous.endsWith(QLatin1String("'ll"));
}

std::optional<SpokenCorrection> SpokenSelfCorrection::lesson(const QStringList &discarded,
                                                             const QStringList &replacement)
{
    const auto same = [](const QString &a, const QString &b) { return bare(a, {}) == bare(b, {}); };
    qsizetype first = 0;
    qsizetype lastX = discarded.size();
    qsizetype lastY = replacement.size();
    while (first < lastX && first < lastY && same(discarded.at(first), replacement.at(first)))
        ++first;
    while (lastX > first && lastY > first && same(discarded.at(lastX - 1), replacement.at(lastY - 1))) {
        --lastX;
        --lastY;
    }
    const auto phrase = [](const QStringList &words, qsizetype from, qsizetype to) {
        return TextScan::trimmedWhere(words.mid(from, to - from).join(u' '), TextScan::isPunctuation);
    };
    const QString x = phrase(discarded, first, lastX);
    const QString y = phrase(replacement, first, lastY);
    const auto fits = [](const QString &words) {
        const qsizetype count = TextScan::wordCount(words);
        return count >= 1 && count <= 4;
    };
    if (!fits(x) || !fits(y) || x.compare(y, Qt::CaseInsensitive) == 0)
        return std::nullopt;
    return SpokenCorrection{x, y};
}

bool SpokenSelfCorrection::isWorthRemembering(const SpokenCorrection &correction,
                                              const std::function<bool(const QString &word)> &isKnownWord)
{
    const QStringList discarded = TextScan::words(correction.discarded);
    const QStringList replacement = TextScan::words(correction.replacement);
    if (discarded.isEmpty() || discarded.size() != replacement.size())
        return false;
    bool differs = false;
    for (qsizetype i = 0; i < discarded.size(); ++i) {
        const QString &word = discarded.at(i);
        if (word.compare(replacement.at(i), Qt::CaseInsensitive) == 0)
            continue;
        differs = true;
        const bool lowerCaseLetters =
            std::all_of(word.begin(), word.end(), [](QChar c) { return c.isLetter(); }) && word.front().isLower();
        if (!lowerCaseLetters || isKnownWord(word) || !isRespelling(word.toLower(), replacement.at(i).toLower()))
            return false;
    }
    return differs;
}
