// Capital letters at sentence starts and a clean start of the text.

#include "TranscriptFormatter.h"

#include "TextScan.h"

namespace {

bool endsSentence(char32_t c)
{
    return c == U'.' || c == U'!' || c == U'?' || c == U'\u0964' || TextScan::isLineBreak(c);
}

bool isStrayLead(QChar c)
{
    return c == QLatin1Char(',') || c == QLatin1Char('.') || c == QLatin1Char(';') || c == QLatin1Char(':')
        || c == QChar(0x2026);
}

} // namespace

QString TranscriptFormatter::uppercaseFirstLetter(const QString &text)
{
    for (qsizetype i = 0; i < text.size();) {
        const TextScan::CodePoint cp = TextScan::codePointAt(text, i);
        if (TextScan::isLetter(cp.value))
            return text.left(i) + TextScan::upperCased(cp.value) + text.mid(i + cp.size);
        i += cp.size;
    }
    return text;
}

QString TranscriptFormatter::sentenceCased(const QString &text)
{
    QString out;
    out.reserve(text.size());
    bool atStart = true;
    for (qsizetype i = 0; i < text.size();) {
        const TextScan::CodePoint cp = TextScan::codePointAt(text, i);
        if (atStart && TextScan::isLetter(cp.value)) {
            out.append(TextScan::upperCased(cp.value));
            atStart = false;
        } else {
            out.append(QStringView(text).mid(i, cp.size));
        }
        if (endsSentence(cp.value))
            atStart = true;
        i += cp.size;
    }
    return out;
}

QString TranscriptFormatter::stripLeadingSpuriousPunctuation(const QString &text)
{
    QString out = TextScan::trimmed(text);
    while (!out.isEmpty() && isStrayLead(out.front()))
        out = TextScan::trimmed(QStringView(out).mid(1));
    return out;
}
