/*
 * Reads colours from hex text and writes them back. For reading, the text is trimmed at both ends
 * and then examined twice: once for the number its leading hex digits form, once for how many
 * user-perceived characters it has. The count alone picks the layout, and the bytes or nibbles are
 * then shifted out of the number. Writing turns each float component into a byte and prints it as
 * two digits. Nothing is shared between calls but a constant fallback colour.
 */
#include "HexColor.h"

#include <QTextBoundaryFinder>

#include <cmath>
#include <limits>
#include <utility>

namespace {

const QColor fallbackBlue(10, 132, 255);

bool isAlphanumeric(char32_t codePoint)
{
    switch (QChar::category(codePoint)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

// The code point that starts at `at`, and its length in UTF-16 units.
std::pair<char32_t, qsizetype> hexCodePointAt(QStringView text, qsizetype at)
{
    // Needs `at` below the text's size. An unpaired surrogate is returned as itself with length 1,
    // so the trimming loop still moves forward.
    const QChar first = text[at];
    if (first.isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate())
        return {QChar::surrogateToUcs4(first, text[at + 1]), 2};
    return {first.unicode(), 1};
}

// The code point that ends just before `end`, and its length.
std::pair<char32_t, qsizetype> hexCodePointBefore(QStringView text, qsizetype end)
{
    const QChar last = text[end - 1];
    if (last.isLowSurrogate() && end >= 2 && text[end - 2].isHighSurrogate())
        return {QChar::surrogateToUcs4(text[end - 2], last), 2};
    return {last.unicode(), 1};
}

QStringView trimmedToAlphanumerics(QStringView text)
{
    qsizetype begin = 0;
    while (begin < text.size()) {
        const auto [codePoint, length] = hexCodePointAt(text, begin);
        if (isAlphanumeric(codePoint))
            break;
        begin += length;
    }
    // Stopping at `begin` makes a text without letters or digits an empty view, which counts as 0
    // characters and ends in the fallback colour.
    qsizetype end = text.size();
    while (end > begin) {
        const auto [codePoint, length] = hexCodePointBefore(text, end);
        if (isAlphanumeric(codePoint))
            break;
        end -= length;
    }
    return text.mid(begin, end - begin);
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// A number too long for 64 bits saturates; no layout reads that many digits.
quint64 leadingHexValue(QStringView text)
{
    qsizetype at = 0;
    // The prefix is skipped for the value but still counts towards the length: "0xFFF" has five
    // characters and gives the fallback, while "0x1234" has six and reads as red 0, green 18, blue
    // 52.
    if (text.size() >= 3 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X') && hexDigit(text[2]) >= 0)
        at = 2;
    quint64 value = 0;
    for (; at < text.size(); ++at) {
        const int digit = hexDigit(text[at]);
        if (digit < 0)
            break;
        // Tested before the shift, which would push the top four bits out of a larger value.
        // Sixteen significant digits still fit.
        if (value > (std::numeric_limits<quint64>::max() >> 4))
            return std::numeric_limits<quint64>::max();
        value = (value << 4) | quint64(digit);
    }
    return value;
}

qsizetype graphemeCount(QStringView text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

int channel(float component)
{
    const double scaled = std::round(double(component) * 255.0); // halves away from zero
    // Written as a negation so that NaN also ends here; converting NaN to int is undefined.
    if (!(scaled > 0.0))
        return 0;
    return scaled > 255.0 ? 255 : int(scaled);
}

} // namespace

QColor colorFromHex(QStringView text)
{
    const QStringView trimmed = trimmedToAlphanumerics(text);
    const quint64 value = leadingHexValue(trimmed);
    const auto byte = [value](int shift) { return int((value >> shift) & 0xFF); };
    // Count and value can disagree: "12G456" has six characters but its value stops at 0x12,
    // giving red 0, green 0, blue 18.
    switch (graphemeCount(trimmed)) {
    case 8:
        // The text has alpha first, QColor takes it last: "80FF0000" is red 255 with alpha 128.
        return QColor(byte(16), byte(8), byte(0), byte(24));
    case 6:
        return QColor(byte(16), byte(8), byte(0), 255);
    case 3: {
        // Times 17 repeats the digit, so 0x8 becomes 0x88 and "F80" gives 255, 136, 0.
        const auto nibble = [value](int shift) { return int((value >> shift) & 0xF) * 17; };
        return QColor(nibble(8), nibble(4), nibble(0), 255);
    }
    default:
        return fallbackBlue;
    }
}

QString toHex(const QColor &color)
{
    if (!color.isValid())
        return QStringLiteral("#0A84FF");
    // Extended-range colours keep their components as they are; every other
    // model is converted to sRGB first.
    const QColor srgb = color.spec() == QColor::ExtendedRgb ? color : color.toRgb();
    return QStringLiteral("#%1%2%3")
        .arg(channel(srgb.redF()), 2, 16, QLatin1Char('0'))
        .arg(channel(srgb.greenF()), 2, 16, QLatin1Char('0'))
        .arg(channel(srgb.blueF()), 2, 16, QLatin1Char('0'))
        .toUpper();
}
