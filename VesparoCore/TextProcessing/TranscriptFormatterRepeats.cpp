// Recogniser loops: repeated phrases, words and sentences.

#include "TranscriptFormatter.h"

#include "TextScan.h"

#include <QHash>
#include <QList>
#include <QStringList>

#include <vector>

namespace {

// Caps the search at each starting word: without it a long transcript would try every phrase
// length up to half of what remains.
constexpr qsizetype kLongestPhrase = 40;

bool isPunctuationOrSpace(char32_t c)
{
    return TextScan::isPunctuation(c) || TextScan::isWhiteSpace(c);
}

// Sentence marks are left out on purpose: stripping them would hide the sentence ends that
// collapseRepeatedSentences looks for afterwards.
bool isClauseMark(char32_t c)
{
    return c == U',' || c == U';' || c == U':';
}

// Lets «Now,» and «now» compare equal. A word made only of punctuation becomes empty, which
// usablePhrase then rejects.
QString normalisedWord(const QString &word)
{
    return TextScan::trimmedWhere(word.toLower(), isPunctuationOrSpace);
}

// The normalised words of a text with what the phrase search asks of them.
struct WordTable {
    explicit WordTable(const QStringList &words)
    {
        const qsizetype n = words.size();
        normalised.reserve(n);
        hashes.reserve(n);
        for (const QString &word : words) {
            normalised.push_back(normalisedWord(word));
            hashes.push_back(qHash(normalised.back()));
        }
        // Both tables have n + 1 entries, and the value n means "none from here on". The extra
        // entry lets the backward fill read i + 1 at the last word. For «I», «said», «-» nextLong
        // is 1, 1, 3, 3 and nextEmpty is 2, 2, 2, 3.
        nextEmpty.assign(n + 1, n);
        nextLong.assign(n + 1, n);
        for (qsizetype i = n - 1; i >= 0; --i) {
            const QString &w = normalised[i];
            nextEmpty[i] = w.isEmpty() ? i : nextEmpty[i + 1];
            nextLong[i] = TextScan::graphemeCount(w) >= 2 ? i : nextLong[i + 1];
        }
    }

    // The hashes settle most mismatches cheaply; the string comparison is still needed because
    // different words can share a hash.
    bool same(qsizetype a, qsizetype b) const { return hashes[a] == hashes[b] && normalised[a] == normalised[b]; }

    // The caller must keep both runs inside the table; there is no bounds check here.
    bool sameRun(qsizetype a, qsizetype b, qsizetype length) const
    {
        for (qsizetype k = 0; k < length; ++k) {
            if (!same(a + k, b + k))
                return false;
        }
        return true;
    }

    // A phrase may not hold an empty word and needs one of two characters.
    bool usablePhrase(qsizetype start, qsizetype length) const
    {
        return nextEmpty[start] >= start + length && nextLong[start] < start + length;
    }

    std::vector<QString> normalised;
    std::vector<size_t> hashes;
    std::vector<qsizetype> nextEmpty;
    std::vector<qsizetype> nextLong;
};

// Where the copies of the longest repeated phrase at `i` end, or -1.
qsizetype repeatedPhraseEnd(const WordTable &table, qsizetype i, qsizetype n, qsizetype &phraseLength)
{
    const qsizetype remaining = n - i;
    // The shortest phrase is three words and must occur twice, so six words are the least that can
    // match.
    if (remaining < 6)
        return -1;
    // A phrase has to fit twice, hence half of the remaining words: 79 gives 39, and from 80 on
    // the cap of 40 applies.
    const qsizetype longest = remaining > 79 ? kLongestPhrase : remaining / 2;
    for (qsizetype length = longest; length >= 3; --length) {
        if (!table.usablePhrase(i, length))
            continue;
        // Counts copies that follow directly on one another. With nine words made of one
        // three-word phrase, length 4 fails, then length 3 finds three copies and returns i + 9.
        qsizetype j = i + length;
        qsizetype copies = 1;
        while (j + length <= n && table.sameRun(i, j, length)) {
            ++copies;
            j += length;
        }
        if (copies >= 2) {
            phraseLength = length;
            return j;
        }
    }
    return -1;
}

bool isSentenceMark(QChar c)
{
    return c == QLatin1Char('.') || c == QLatin1Char('!') || c == QLatin1Char('?');
}

// Reduces a sentence to its lower-case characters without spaces or punctuation, so «It works,
// now.» and «it works now» share the key «itworksnow».
QString sentenceKey(const QString &sentence)
{
    const QString lower = sentence.toLower();
    QString key;
    key.reserve(lower.size());
    for (qsizetype i = 0; i < lower.size();) {
        const TextScan::CodePoint cp = TextScan::codePointAt(lower, i);
        if (!isPunctuationOrSpace(cp.value))
            key.append(QStringView(lower).mid(i, cp.size));
        i += cp.size;
    }
    return key;
}

} // namespace

// Splits at spaces only, so line breaks stay inside the words and are still there for the sentence
// pass that runs last.
QString TranscriptFormatter::collapseRepeatedPhrases(const QString &text)
{
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const qsizetype n = words.size();
    if (n < 3)
        return words.join(QLatin1Char(' '));

    const WordTable table(words);
    QStringList out;
    out.reserve(n);
    for (qsizetype i = 0; i < n;) {
        qsizetype length = 0;
        const qsizetype end = repeatedPhraseEnd(table, i, n, length);
        if (end >= 0) {
            for (qsizetype k = i; k < i + length - 1; ++k)
                out.append(words.at(k));
            // The first copy is kept as it was written, but its last word loses a clause mark that
            // only led to the next copy: «we go now, we go now, then» becomes «we go now then».
            out.append(TextScan::trimmedWhere(words.at(i + length - 1), isClauseMark));
            i = end;
            continue;
        }
        qsizetype j = i + 1;
        // True only if this word itself has two or more characters, so repeated single letters and
        // empty words are left alone.
        if (table.nextLong[i] == i) {
            while (j < n && table.same(i, j))
                ++j;
        }
        // Two in a row may be meant («very very»), so a single word collapses only from three
        // copies on: «no, no, no,» becomes «no».
        if (j - i >= 3) {
            out.append(TextScan::trimmedWhere(words.at(i), isClauseMark));
            i = j;
        } else {
            out.append(words.at(i));
            ++i;
        }
    }
    return collapseRepeatedSentences(out.join(QLatin1Char(' ')));
}

QString TranscriptFormatter::collapseRepeatedSentences(const QString &text)
{
    QStringList sentences;
    QString current;
    auto endSentence = [&] {
        const QString sentence = TextScan::trimmed(current);
        if (!sentence.isEmpty())
            sentences.append(sentence);
        current.clear();
    };
    for (QChar c : text) {
        if (TextScan::isLineBreak(c.unicode())) {
            endSentence();
            continue;
        }
        current.append(c);
        if (isSentenceMark(c))
            endSentence();
    }
    endSentence();
    if (sentences.size() <= 1)
        return text;

    QStringList kept;
    QString previousKey;
    bool dropped = false;
    for (const QString &sentence : sentences) {
        const QString key = sentenceKey(sentence);
        // Sentences of one or two words are kept even when repeated. They also clear previousKey,
        // so two equal long sentences with a short one between them both stay.
        const bool longSentence = TextScan::wordCount(sentence) > 2;
        if (longSentence && !key.isEmpty() && key == previousKey) {
            dropped = true;
            continue;
        }
        kept.append(sentence);
        previousKey = longSentence ? key : QString();
    }
    // Joining turns line breaks into spaces, so the original text is returned untouched unless a
    // sentence was really dropped.
    return dropped ? kept.join(QLatin1Char(' ')) : text;
}
