#include "ProtectedText.h"

#include "TextPattern.h"

#include <QHash>
#include <QUuid>

#include <algorithm>

namespace {

const TextPattern kLiteralSpan(
    R"(`[^`\n]+`)"
    R"(|[A-Za-z][A-Za-z0-9+.-]*://[^\s<>]+)"
    R"(|[\p{L}\p{N}._%+-]+@[\p{L}\p{N}.-]+\.[\p{L}]{2,})"
    R"(|(?:\b|(?<=/))[\p{L}\p{N}_]+(?:[._:/\\-][\p{L}\p{N}_]+)+)"
    R"(|(?<![\p{L}\p{N}])[-+]?[€£₹$]?\d+(?:[.,:/-]\d+)+(?:%|[A-Za-z]+)?)"
    R"(|\$[A-Za-z_][A-Za-z0-9_]*)"
    R"(|\b[A-Za-z]+(?:\+\+|#))"
    R"(|\b[a-z]+[A-Z][A-Za-z0-9_]*\b)");

const QLatin1String kPrefix(ProtectedText::tokenPrefix);
const QLatin1String kEnd("END");
constexpr qsizetype kUuidDigits = 32;

bool splitsSurrogatePair(const QString &text, qsizetype position)
{
    return position > 0 && position < text.size() && text.at(position - 1).isHighSurrogate()
        && text.at(position).isLowSurrogate();
}

bool isUsable(const QString &text, const ProtectedText::Span &span)
{
    if (span.offset < 0 || span.length <= 0 || span.offset > text.size() - span.length)
        return false;
    return !splitsSurrogatePair(text, span.offset) && !splitsSurrogatePair(text, span.offset + span.length);
}

bool isHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'F') || (u >= 'a' && u <= 'f');
}

bool isDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

// Length of the token in standard form that starts at `at`, or 0.
qsizetype tokenLength(QStringView text, qsizetype at)
{
    qsizetype i = at + kPrefix.size();
    for (qsizetype k = 0; k < kUuidDigits; ++k, ++i) {
        if (i >= text.size() || !isHexDigit(text.at(i)))
            return 0;
    }
    if (i >= text.size() || text.at(i).toUpper() != QLatin1Char('X'))
        return 0;
    const qsizetype digitsStart = ++i;
    while (i < text.size() && isDigit(text.at(i)))
        ++i;
    if (i == digitsStart || text.mid(i, kEnd.size()).compare(kEnd, Qt::CaseInsensitive) != 0)
        return 0;
    return i + kEnd.size() - at;
}

} // namespace

ProtectedText ProtectedText::replacing(const QString &text, const QList<Span> &spans)
{
    const QString prefix = kPrefix + QUuid::createUuid().toString(QUuid::Id128).toUpper();

    // Highest offset first; among overlapping spans the later one wins.
    QList<qsizetype> order;
    for (qsizetype i = 0; i < spans.size(); ++i) {
        if (isUsable(text, spans.at(i)))
            order.append(i);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&spans](qsizetype a, qsizetype b) { return spans.at(a).offset > spans.at(b).offset; });

    ProtectedText result;
    QList<qsizetype> taken;
    qsizetype lowestStart = text.size();
    for (qsizetype index : order) {
        const Span &span = spans.at(index);
        if (span.offset + span.length > lowestStart)
            continue;
        lowestStart = span.offset;
        taken.append(index);
        result.replacements.append(
            {prefix + QLatin1Char('X') + QString::number(index) + kEnd, span.restoreText});
    }

    // One pass from the front (taken is in descending order).
    QString out;
    out.reserve(text.size() + taken.size() * (prefix.size() + 8));
    qsizetype copied = 0;
    for (qsizetype k = taken.size() - 1; k >= 0; --k) {
        const Span &span = spans.at(taken.at(k));
        out.append(QStringView(text).mid(copied, span.offset - copied));
        out.append(result.replacements.at(k).first);
        copied = span.offset + span.length;
    }
    out.append(QStringView(text).mid(copied));
    result.text = out;
    return result;
}

QString ProtectedText::restore(const QString &processed) const
{
    if (replacements.isEmpty())
        return processed;
    QHash<QString, QString> restoreByToken;
    for (const auto &[token, restoreText] : replacements)
        restoreByToken.insert(token.toUpper(), restoreText);

    // Every token has the standard form, so one scan finds them all; a token
    // of another layer is copied and left to that layer's restore.
    QString out;
    qsizetype copied = 0;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = processed.indexOf(kPrefix, from, Qt::CaseInsensitive);
        if (at < 0)
            break;
        const qsizetype length = tokenLength(processed, at);
        const auto found = length > 0 ? restoreByToken.constFind(processed.mid(at, length).toUpper())
                                      : restoreByToken.constEnd();
        if (found == restoreByToken.constEnd()) {
            from = at + 1;
            continue;
        }
        out.append(QStringView(processed).mid(copied, at - copied));
        out.append(found.value());
        copied = from = at + length;
    }
    if (copied == 0)
        return processed;
    out.append(QStringView(processed).mid(copied));
    return out;
}

ProtectedText LiteralProtection::protect(const QString &text)
{
    static const QString sentencePunctuation = QStringLiteral(".,;!?");
    QList<ProtectedText::Span> spans;
    const QString subject = TextPattern::withValidUtf16(text);
    for (const QRegularExpressionMatch &match : kLiteralSpan.allMatches(subject)) {
        qsizetype length = match.capturedLength();
        while (length > 0 && sentencePunctuation.contains(subject.at(match.capturedStart() + length - 1)))
            --length;
        spans.append({match.capturedStart(), length, subject.mid(match.capturedStart(), length)});
    }
    return ProtectedText::replacing(subject, spans);
}
