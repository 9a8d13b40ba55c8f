/*
 * Builds and recognises placeholder titles for voice memos and splits a transcript into title and
 * body. The split trims the text, then tries its title rules from the most explicit to the weakest
 * and returns at the first that fits. Each title found passes through clampTitle, which strips
 * leading hashes and limits the length. No state is kept between calls apart from constant
 * patterns.
 */
#include "VoiceMemoFormatter.h"

#include "Platform/LocaleDates.h"
#include "TextPattern.h"
#include "TextScan.h"

#include <QTextBoundaryFinder>

namespace {

constexpr qsizetype kTitleLimit = 60;
constexpr qsizetype kHeadWordLimit = 10;
// Larger than kTitleLimit, so a first line of 61 to 72 characters is still taken as the title and
// then shortened by clampTitle.
constexpr qsizetype kHeadCharacterLimit = 72;

// The first `count` user-perceived characters of `text`.
QString firstGraphemes(const QString &text, qsizetype count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    // Stops early when the finder reports no further boundary, so a shorter text comes back whole.
    // Cutting at boundaries keeps an emoji or an accented letter in one piece.
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            break;
        end = next;
    }
    return text.left(end);
}

QString clampTitle(const QString &title)
{
    static const TextPattern leadingHashes("^#+\\s*");
    const QString cleaned = leadingHashes.replaceAllLiteral(TextScan::trimmed(title), u"");
    if (TextScan::graphemeCount(cleaned) <= kTitleLimit)
        return cleaned;
    // 59 characters plus the ellipsis make exactly 60.
    return firstGraphemes(cleaned, kTitleLimit - 1) + QStringLiteral("…");
}

bool fitsAsTitle(const QString &head)
{
    return TextScan::wordCount(head) <= kHeadWordLimit && TextScan::graphemeCount(head) <= kHeadCharacterLimit;
}

} // namespace

QString VoiceMemoFormatter::defaultTitle(const QDateTime &at, const QLocale &locale)
{
    const QDateTime local = at.toLocalTime();
    return QStringLiteral("Voice memo · ") + LocaleDates::mediumDate(local.date(), locale) + QLatin1Char(' ')
        + LocaleDates::shortTime(local.time(), locale);
}

bool VoiceMemoFormatter::isPlaceholderTitle(const QString &title)
{
    const QString t = TextScan::trimmed(title).toLower();
    if (t.isEmpty())
        return true;
    // The prefix with the dot must stay in step with the one defaultTitle writes. Testing only the
    // prefix makes the date format irrelevant.
    return t == QLatin1String("untitled note") || t == QLatin1String("voice note") || t == QLatin1String("voice memo")
        || t.startsWith(QStringLiteral("voice memo ·")) || t.startsWith(QLatin1String("voice memo -"));
}

VoiceMemoFormatter::Split VoiceMemoFormatter::splitTitleAndBody(const QString &text)
{
    const QString t = TextScan::trimmed(text);
    if (t.isEmpty())
        return {std::nullopt, QString()};

    static const TextPattern markdownHeading("^#\\s+([^\\n]+)\\n?");
    if (const QRegularExpressionMatch m = markdownHeading.firstMatch(t); m.hasMatch())
        return {clampTitle(m.captured(1)), TextScan::trimmed(QStringView(t).mid(m.capturedEnd()))};

    // The keyword ends at a word boundary: «Titles are hard» is no title.
    static const TextPattern spokenTitle("(?i)^(?:title|heading)\\b\\s*[:,-]?\\s*(.+?)(?:[.!?](?:\\s+|$)|(?:\\n)|$)");
    // The title ends at the first sentence mark followed by space or the end, or at a line break:
    // «Title: Trip plan. Pack bags» gives «Trip plan» and «Pack bags», while the dot in «3.5» does
    // not end it.
    if (const QRegularExpressionMatch m = spokenTitle.firstMatch(t); m.hasMatch())
        return {clampTitle(m.captured(1)), TextScan::trimmed(QStringView(t).mid(m.capturedEnd()))};

    QStringList lines;
    for (const QString &line : t.split(QLatin1Char('\n'))) {
        const QString trimmed = TextScan::trimmed(line);
        if (!trimmed.isEmpty())
            lines.append(trimmed);
    }
    // A lone line is never taken as a title here, as the body would be empty. Blank lines are
    // already gone, so they do not reappear in the body.
    if (lines.size() > 1 && fitsAsTitle(lines.first()))
        return {clampTitle(lines.first()), lines.mid(1).join(QLatin1Char('\n'))};

    static const TextPattern sentenceEnd("[.!?]\\s+");
    if (const QRegularExpressionMatch m = sentenceEnd.firstMatch(t); m.hasMatch()) {
        const QString head = TextScan::trimmed(QStringView(t).left(m.capturedStart()));
        const QString rest = TextScan::trimmed(QStringView(t).mid(m.capturedEnd()));
        // Text after the sentence is required; a memo of one sentence stays in the body, without a
        // title.
        if (!rest.isEmpty() && fitsAsTitle(head))
            return {clampTitle(head), rest};
    }
    return {std::nullopt, t};
}
