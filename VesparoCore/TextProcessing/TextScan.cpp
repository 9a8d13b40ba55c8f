#include "TextScan.h"

#include <QTextBoundaryFinder>

namespace TextScan {

CodePoint codePointAt(QStringView text, qsizetype index)
{
    const QChar c = text.at(index);
    if (c.isHighSurrogate() && index + 1 < text.size() && text.at(index + 1).isLowSurrogate())
        return {QChar::surrogateToUcs4(c, text.at(index + 1)), 2};
    return {c.unicode(), 1};
}

bool isLineBreak(char32_t c)
{
    switch (c) {
    case 0x000A: case 0x000B: case 0x000C: case 0x000D: case 0x0085: case 0x2028: case 0x2029:
        return true;
    default:
        return false;
    }
}

bool isWhiteSpace(char32_t c)
{
    return !QChar::isSurrogate(c) && (QChar::isSpace(c) || isLineBreak(c));
}

bool isPunctuation(char32_t c)
{
    return !QChar::isSurrogate(c) && QChar::isPunct(c);
}

bool isLetter(char32_t c)
{
    return !QChar::isSurrogate(c) && QChar::isLetter(c);
}

QString upperCased(char32_t c)
{
    return QString::fromUcs4(&c, 1).toUpper();
}

QString trimmed(QStringView text)
{
    return trimmedWhere(text, isWhiteSpace);
}

QString trimmedWhere(QStringView text, bool (*strip)(char32_t))
{
    qsizetype start = 0;
    while (start < text.size()) {
        const CodePoint cp = codePointAt(text, start);
        if (!strip(cp.value))
            break;
        start += cp.size;
    }
    qsizetype end = text.size();
    while (end > start) {
        qsizetype from = end - 1;
        if (from > start && text.at(from).isLowSurrogate() && text.at(from - 1).isHighSurrogate())
            --from;
        if (!strip(codePointAt(text, from).value))
            break;
        end = from;
    }
    return text.mid(start, end - start).toString();
}

QStringList words(QStringView text)
{
    QStringList found;
    qsizetype start = -1;
    for (qsizetype i = 0; i < text.size();) {
        const CodePoint cp = codePointAt(text, i);
        if (isWhiteSpace(cp.value)) {
            if (start >= 0)
                found.append(text.mid(start, i - start).toString());
            start = -1;
        } else if (start < 0) {
            start = i;
        }
        i += cp.size;
    }
    if (start >= 0)
        found.append(text.mid(start).toString());
    return found;
}

qsizetype wordCount(QStringView text)
{
    qsizetype count = 0;
    bool inWord = false;
    for (qsizetype i = 0; i < text.size();) {
        const CodePoint cp = codePointAt(text, i);
        const bool space = isWhiteSpace(cp.value);
        if (!space && !inWord)
            ++count;
        inWord = !space;
        i += cp.size;
    }
    return count;
}

qsizetype graphemeCount(const QString &text)
{
    bool simple = true;
    for (QChar c : text) {
        if (c.unicode() >= 0x0300 || c.unicode() == '\r') {
            simple = false;
            break;
        }
    }
    if (simple)
        return text.size();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

} // namespace TextScan
