/*
 * Shields chosen terms from a translation by swapping them for tokens and putting them back
 * afterwards. terms() turns free text into a list, protect() replaces occurrences with tokens
 * numbered by list position, and restore() reverses this with the map that protect() returned.
 * Matching runs on a folded copy whose units remember their source range, so the cuts are made in
 * the original text.
 */
#include "TranslationGlossary.h"

#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QTextBoundaryFinder>

namespace {

// The finder starts at 0, so each boundary reached closes one grapheme: e plus a combining accent
// counts as 1, an empty string as 0.
qsizetype glossaryGraphemeCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// A text folded for comparison (diacritics dropped, case folded), with the
// range of the original text that each folded unit came from.
struct FoldedText {
    QString text;
    QList<qsizetype> start;
    QList<qsizetype> end;
};

// The result can be longer or shorter than the input: ß gives "ss", é gives "e", and a lone
// non-spacing mark gives an empty string, which fold() handles separately.
QString foldCodePoint(char32_t c)
{
    QString character = QString::fromUcs4(&c, 1);
    // Simple case folding leaves letters such as ß and ﬁ alone; their
    // upper case (SS, FI) is what makes Straße match STRASSE.
    const QString upper = character.toUpper();
    if (upper.size() > character.size())
        character = upper;
    const QString decomposed = character.normalized(QString::NormalizationForm_D);
    QString kept;
    for (const char32_t part : decomposed.toUcs4()) {
        if (QChar::category(part) != QChar::Mark_NonSpacing)
            kept += QString::fromUcs4(&part, 1);
    }
    return kept.toCaseFolded();
}

FoldedText fold(const QString &text)
{
    FoldedText folded;
    qsizetype i = 0;
    while (i < text.size()) {
        qsizetype length = 1;
        char32_t c = text.at(i).unicode();
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            length = 2;
        }
        const QString part = foldCodePoint(c);
        // For e followed by U+0301, the folded unit e gets the range 0 to 2, so replacing it takes
        // the accent along.
        if (part.isEmpty()) {
            // A lone combining mark belongs to the character before it.
            if (!folded.end.isEmpty())
                folded.end.last() = i + length;
        }
        // The three members stay parallel, one entry per folded unit. In Straße, folded units 4
        // and 5 (ss) both map to the original range 4 to 5.
        for (const QChar unit : part) {
            folded.text += unit;
            folded.start.append(i);
            folded.end.append(i + length);
        }
        i += length;
    }
    return folded;
}

QString foldedTerm(const QString &term)
{
    return fold(term).text;
}

// The text being protected, as pieces of plain text and tokens already put in.
struct Piece {
    QString text;
    bool isToken;
};

} // namespace

QString TranslationGlossary::token(qsizetype position)
{
    // The closing X ends the number, so ZPX1X is not a prefix of ZPX10X.
    return QStringLiteral("ZPX%1X").arg(position);
}

QStringList TranslationGlossary::terms(const QString &keepWords)
{
    QStringList pieces;
    QString current;
    for (qsizetype i = 0; i < keepWords.size(); ++i) {
        const QChar c = keepWords.at(i);
        // A carriage return and line feed pair is one character, not a separator.
        const bool separator = c == u',' || c == u';' || (c == u'\n' && (i == 0 || keepWords.at(i - 1) != u'\r'));
        if (separator) {
            pieces.append(current);
            current.clear();
        } else {
            current += c;
        }
    }
    // The last piece has no separator after it. Empty pieces are dropped by the length test below.
    pieces.append(current);

    QStringList kept;
    QSet<QString> seen;
    for (const QString &piece : pieces) {
        const QString term = piece.trimmed();
        if (glossaryGraphemeCount(term) < 2)
            continue;
        // The first spelling wins. Diacritics still count here, so Café and Cafe both stay in the
        // list.
        const QString key = term.toCaseFolded();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        kept.append(term);
    }
    return kept;
}

TranslationGlossary::Shield TranslationGlossary::protect(const QString &text, const QStringList &terms)
{
    QList<Piece> pieces{{text, false}};
    Shield shield;
    // Skipped terms still use up their position, so a token's number is the term's index in the
    // list.
    for (qsizetype position = 0; position < terms.size(); ++position) {
        const QString needle = foldedTerm(terms.at(position));
        // An empty needle would match everywhere without moving the search forward.
        if (needle.isEmpty())
            continue;
        const QString tokenText = token(position);
        bool occurred = false;
        QList<Piece> next;
        for (const Piece &piece : pieces) {
            if (piece.isToken) {
                next.append(piece);
                continue;
            }
            const FoldedText folded = fold(piece.text);
            qsizetype copiedUpTo = 0;
            qsizetype from = 0;
            while (true) {
                const qsizetype found = folded.text.indexOf(needle, from);
                if (found < 0)
                    break;
                // Folded positions are turned back into original ones. In "Die Straße" the needle
                // "strasse" is found at 4 and its last unit is 10, which gives the original range
                // 4 to 10.
                const qsizetype begin = folded.start.at(found);
                const qsizetype end = folded.end.at(found + needle.size() - 1);
                if (begin > copiedUpTo)
                    next.append({piece.text.mid(copiedUpTo, begin - copiedUpTo), false});
                next.append({tokenText, true});
                copiedUpTo = end;
                occurred = true;
                // Continue after the original characters just replaced.
                from = found + needle.size();
                // A match can end inside an expanded character: Stras ends on the first s of ß, so
                // the second s is passed over because its source is already replaced.
                while (from < folded.text.size() && folded.start.at(from) < end)
                    ++from;
            }
            if (copiedUpTo < piece.text.size())
                next.append({piece.text.mid(copiedUpTo), false});
        }
        // Later terms see only what earlier ones left. With New listed before New York, "New York"
        // becomes "ZPX0X York".
        pieces = next;
        if (occurred)
            shield.tokens.insert(tokenText, terms.at(position));
    }
    for (const Piece &piece : pieces)
        shield.text += piece.text;
    return shield;
}

QString TranslationGlossary::restore(const QString &text, const QMap<QString, QString> &tokens)
{
    // Without tokens the pattern would be empty and match at every position.
    if (tokens.isEmpty())
        return text;
    QStringList alternatives;
    for (auto it = tokens.constBegin(); it != tokens.constEnd(); ++it)
        alternatives.append(QRegularExpression::escape(it.key()));
    // Longer tokens first, so that no token can be cut short by another.
    std::sort(alternatives.begin(), alternatives.end(),
              [](const QString &a, const QString &b) { return a.size() > b.size(); });
    const QRegularExpression pattern(alternatives.join(QLatin1Char('|')),
                                     QRegularExpression::CaseInsensitiveOption
                                         | QRegularExpression::UseUnicodePropertiesOption);
    // The pattern ignores case, so the lookup must too: a translation that returns zpx0x still
    // finds its term.
    QHash<QString, QString> byFoldedToken;
    for (auto it = tokens.constBegin(); it != tokens.constEnd(); ++it)
        byFoldedToken.insert(it.key().toCaseFolded(), it.value());

    QString result;
    qsizetype copiedUpTo = 0;
    // Matches come from the input, not from the growing result, so a restored term that looks like
    // a token is not replaced again.
    QRegularExpressionMatchIterator matches = pattern.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        result += QStringView(text).mid(copiedUpTo, match.capturedStart() - copiedUpTo);
        result += byFoldedToken.value(match.captured().toCaseFolded(), match.captured());
        copiedUpTo = match.capturedEnd();
    }
    result += QStringView(text).mid(copiedUpTo);
    return result;
}
