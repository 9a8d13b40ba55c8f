/*
 * Recognises the address that a web sign-in returns to and extracts the values it carries. The
 * functions share no state: one tests the address, one collects name and value pairs from its
 * query and fragment, and one turns decimal text into a 64-bit number. Collecting parameters does
 * not test the address, so a caller that cares where they came from must do that first.
 */
#include "Account/WebAuthCallback.h"

#include <QStringDecoder>

#include <limits>

namespace {

// Returns -1 for anything but an ASCII hex digit, so callers must test the result before combining
// digits.
int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// None when an escape is malformed or the bytes are not UTF-8.
std::optional<QString> strictPercentDecoded(const QString &text)
{
    QByteArray bytes;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('%')) {
            bytes.append(QString(c).toUtf8());
            continue;
        }
        // Both digits must lie inside the text: "%4" fails here, while "%41" passes and gives 4 *
        // 16 + 1 = 65, the letter "A".
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = hexValue(text.at(i + 1));
        const int low = hexValue(text.at(i + 2));
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.append(char(high * 16 + low));
        i += 2;
    }
    // Decoding waits until all bytes are collected because one character may span several escapes,
    // as "%C3%A9" does. Stateless makes a sequence cut off at the end an error instead of holding
    // it for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion to QString is what runs the decoder, so hasError() has no meaning before this
    // line.
    const QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

QString tolerantPercentDecoded(const QString &text)
{
    // Never fails: bytes that are not UTF-8 become replacement characters.
    return QUrl::fromPercentEncoding(text.toUtf8());
}

} // namespace

namespace WebAuthCallback {

bool isCallbackAddress(const QString &address)
{
    // The address's own text, split as a URL is: a parser would fold the
    // scheme and host to lower case and decode the path.
    const qsizetype colon = address.indexOf(QLatin1Char(':'));
    if (colon <= 0 || QStringView(address).left(colon) != QLatin1String("quilvo"))
        return false;
    QStringView rest = QStringView(address).mid(colon + 1);
    // After both passes the text ends before whichever delimiter came first, so a "/" or "@" in
    // the query or fragment cannot affect the split below.
    for (const QChar delimiter : {QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype end = rest.indexOf(delimiter);
        if (end >= 0)
            rest = rest.left(end);
    }
    if (!rest.startsWith(QLatin1String("//")))
        return false;
    rest = rest.mid(2);
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    QStringView host = slash < 0 ? rest : rest.left(slash);
    const QStringView path = slash < 0 ? QStringView() : rest.mid(slash);
    const qsizetype at = host.lastIndexOf(QLatin1Char('@'));
    if (at >= 0)
        host = host.mid(at + 1);
    const qsizetype port = host.indexOf(QLatin1Char(':'));
    if (port >= 0)
        host = host.left(port);
    // The match is exact and case-sensitive. A bare "//auth" is accepted, but "//auth/" is not,
    // since its path is "/".
    return host == QLatin1String("auth") && (path == QLatin1String("/callback") || path.isEmpty());
}

QHash<QString, QString> parameters(const QString &address)
{
    QHash<QString, QString> result;
    // The fragment is cut off first, so a "?" after the "#" does not start a query. It is also
    // read last, so its value wins when a name occurs in both.
    const qsizetype hash = address.indexOf(QLatin1Char('#'));
    const QString beforeFragment = hash < 0 ? address : address.left(hash);
    const qsizetype question = beforeFragment.indexOf(QLatin1Char('?'));
    if (question >= 0) {
        const QString query = beforeFragment.mid(question + 1);
        for (const QString &item : query.split(QLatin1Char('&'))) {
            // Only the first "=" separates, so "a=b=c" gives "b=c" here, whereas the fragment loop
            // drops such a piece.
            const qsizetype equals = item.indexOf(QLatin1Char('='));
            if (equals < 0)
                continue;
            QString value = tolerantPercentDecoded(item.mid(equals + 1));
            value.replace(QLatin1Char('+'), QLatin1Char(' '));
            result.insert(tolerantPercentDecoded(item.left(equals)), value);
        }
    }
    if (hash >= 0) {
        const QString fragment = address.mid(hash + 1);
        for (const QString &piece : fragment.split(QLatin1Char('&'))) {
            const QStringList parts = piece.split(QLatin1Char('='));
            if (parts.size() != 2)
                continue;
            QString value = parts.at(1);
            // Replacing before decoding keeps an escaped "%2B" as a plus sign.
            value.replace(QLatin1Char('+'), QLatin1Char(' '));
            // The name is stored undecoded. A value that fails strict decoding, such as "100%", is
            // kept as it stands.
            result.insert(parts.at(0), strictPercentDecoded(value).value_or(value));
        }
    }
    return result;
}

// Accepts one optional sign and then ASCII digits only, with no spaces. Negative results are
// returned too, so the caller must judge whether they make sense.
std::optional<qint64> lifetime(const QString &text)
{
    qsizetype i = 0;
    bool negative = false;
    if (!text.isEmpty() && (text.at(0) == QLatin1Char('+') || text.at(0) == QLatin1Char('-'))) {
        negative = text.at(0) == QLatin1Char('-');
        i = 1;
    }
    if (i >= text.size())
        return std::nullopt;
    // Accumulated as a negative number, whose range is the larger one.
    qint64 value = 0;
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    for (; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        if (u < '0' || u > '9')
            return std::nullopt;
        const int digit = u - '0';
        // Tested before multiplying, because signed overflow is undefined. With value at
        // -922337203685477580, a digit 8 still fits and reaches the minimum exactly, while a 9 is
        // refused.
        if (value < (lowest + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    // The minimum has no positive counterpart, so negating it would overflow.
    if (value == lowest)
        return std::nullopt;
    return -value;
}

} // namespace WebAuthCallback
