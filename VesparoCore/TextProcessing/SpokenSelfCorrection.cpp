#include "SpokenSelfCorrection.h"

#include "TextPattern.h"
#include "TextScan.h"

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

bool learnable(const QStringList &discarded, const QStringList &replacement)
{
    const auto fits = [](const QStringList &words) { return words.size() >= 1 && words.size() <= 4; };
    return fits(discarded) && fits(replacement)
        && discarded.join(QLatin1Char(' ')).compare(replacement.join(QLatin1Char(' ')), Qt::CaseInsensitive) != 0;
}

// «sorry about the delay» is an apology, not a correction. `rightStart` is
// the start of the trimmed text after the cue; only its first words matter.
bool isApologyContinuation(const QString &cue, QStringView rightStart)
{
    const QString c = cue.toLower();
    if (!c.contains(QLatin1String("sorry")) || c.contains(QLatin1String("no")) || c.contains(QLatin1String("matlab")))
        return false;
    const QString r = rightStart.left(32).toString().toLower();
    for (const char *start : {"about ", "for ", "that ", "but "}) {
        if (r.startsWith(QLatin1String(start)))
            return true;
    }
    return false;
}

bool endsAnApology(QStringView before)
{
    const QString tail = before.right(8).toString().toLower();
    return tail.endsWith(QLatin1String("i'm ")) || tail.endsWith(QLatin1String("im "))
        || tail.endsWith(QLatin1String("i am "));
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
    explicit CueRewriter(const QString &text)
        : m_buffer(text)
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
            if (lowerCue.contains(QLatin1String("sorry")) && !lowerCue.contains(QLatin1String("matlab"))
                && endsAnApology(QStringView(m_buffer).left(start))) {
                setBoundary(start);
                continue;
            }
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
        qsizetype newHeadStart = 0;
        qsizetype newHeadEnd = 0;
        bool joinWords = false;
        if (m_tailContentStart < 0) {
            if (!lowerCue.contains(QLatin1String("scratch that")))
                return false;
            const Span kept = withoutLastClause(before);
            newHeadStart = kept.start;
            newHeadEnd = kept.end;
        } else {
            const QStringView right =
                QStringView(m_buffer).mid(m_tailContentStart, m_tailContentEnd - m_tailContentStart);
            if (isApologyContinuation(lowerCue, right))
                return false;
            const QStringList rightWords = leadingWords(right, 8);
            const TrailingWords leftWords = trailingWords(before, 8);
            const qsizetype n = std::min(rightWords.size(), leftWords.words.size());
            if (n == 0)
                return false;
            const QStringList discarded = leftWords.words.mid(leftWords.words.size() - n);
            const QStringList replacement = rightWords.mid(0, n);
            if (learnable(discarded, replacement)) {
                learned.append(
                    SpokenCorrection{discarded.join(QLatin1Char(' ')), replacement.join(QLatin1Char(' '))});
            }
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

SpokenSelfCorrection::Result SpokenSelfCorrection::apply(const QString &text, SpeechLanguage language)
{
    const QString code = language.rawValue();
    if (code != QLatin1String("en") && code != QLatin1String("auto") && code != QLatin1String("hinglish"))
        return {text, {}};

    return CueRewriter(text).run(text);
}
