#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// Small code-point helpers shared by the text rules. Unpaired surrogates
// count as single code points that are neither letters nor white space.
namespace TextScan {

// The code point at `index` and how many UTF-16 units it takes.
struct CodePoint {
    char32_t value;
    qsizetype size;
};
CodePoint codePointAt(QStringView text, qsizetype index);

bool isLineBreak(char32_t c);
// White space or a line break.
bool isWhiteSpace(char32_t c);
bool isPunctuation(char32_t c);
bool isLetter(char32_t c);

// The code point's upper-case form (may be longer: "ß" gives "SS").
QString upperCased(char32_t c);

// Trimmed of white space and line breaks at both ends.
QString trimmed(QStringView text);
// Trimmed at both ends of every code point for which `strip` holds.
QString trimmedWhere(QStringView text, bool (*strip)(char32_t));

// Pieces separated by white space (line breaks included), without empty ones.
QStringList words(QStringView text);
qsizetype wordCount(QStringView text);

// User-perceived characters.
qsizetype graphemeCount(const QString &text);

} // namespace TextScan
