// Dictated structure: line breaks, headings, bullet, checkbox and numbered
// lists, and whole-take list commands.

#include "TranscriptFormatter.h"

#include "SpokenCommandContext.h"
#include "SpokenListCatalog.h"
#include "TextPattern.h"
#include "TextScan.h"
#include "TranscriptFormatterLanguages.h"

#include <QHash>
#include <QSet>

namespace {

using P = TextPattern;
using TextPatternOptions::CI;

// Longest item a spoken run of items may hold, in words.
constexpr qsizetype kLongestSpokenItem = 6;
constexpr qsizetype kLongestItemRun = 24;

const P kItemLeadingMarks(R"(^[,;:.\s]+)");
const P kItemLeadingAnd(R"(^and\s+)", CI);
const P kItemTrailing(R"((?:[\s,;.]|\band\b)+$)", CI);
const P kHeadingEnd(R"([.,;:]\s*$)");

const P kGeneratedList(
    R"(\b(?:generate|create)(?:\s+(?:a|the))?\s+list\s*[:,]?\s*(1)[.):,]?\s+(.+?)[\t ]*,?[\t ]+(2)[.):,]?\s+(.+?)[\t ]*,?[\t ]+(3)[.):,]?\s+([^\n.!?]+))",
    CI);

const P kAndWord(R"(\band\b)", CI);
const P kClauseWords(R"(\b(because|which|that|when|while|although|however|said|told|about|regarding)\b)", CI);
const P kFinalSentenceMarks(R"([.!?]+$)");
const P kItemSeparator(R"(\s*(?:,|\band\b)\s*)", CI);

// Group 1 is the break words themselves.
#define QUILVO_BREAK(words) R"([\t ]*()" words R"()[,.]?[\t ]*)"
const P kParagraph(QUILVO_BREAK(R"(\bnew paragraph\b)"), CI);
const P kParagraphFrench(QUILVO_BREAK(R"(\bnew paragraph\b|\bnouveau paragraphe\b)"), CI);
const P kParagraphSpanish(QUILVO_BREAK(R"(\bnew paragraph\b|\bnuevo párrafo\b)"), CI);
const P kParagraphGerman(QUILVO_BREAK(R"(\bnew paragraph\b|\bneuer absatz\b)"), CI);
const P kParagraphPortuguese(QUILVO_BREAK(R"(\bnew paragraph\b|\bnovo parágrafo\b)"), CI);
const P kParagraphHindi(QUILVO_BREAK(R"(\bnew paragraph\b|नया पैराग्राफ)"), CI);
const P kParagraphHinglish(QUILVO_BREAK(R"(\bnew paragraph\b|\bnaya paragraph\b|नया पैराग्राफ)"), CI);
const P kLine(QUILVO_BREAK(R"(\b(?:new line|newline)\b)"), CI);
const P kLineFrench(QUILVO_BREAK(R"(\b(?:new line|newline)\b|\b(?:nouvelle ligne|à la ligne)\b)"), CI);
const P kLineSpanish(QUILVO_BREAK(R"(\b(?:new line|newline)\b|\bnueva línea\b)"), CI);
const P kLineGerman(QUILVO_BREAK(R"(\b(?:new line|newline)\b|\bneue zeile\b)"), CI);
const P kLinePortuguese(QUILVO_BREAK(R"(\b(?:new line|newline)\b|\bnova linha\b)"), CI);
const P kLineHindi(QUILVO_BREAK(R"(\b(?:new line|newline)\b|नई पंक्ति|नई लाइन)"), CI);
const P kLineHinglish(QUILVO_BREAK(R"(\b(?:new line|newline)\b|\bnayi line\b|नई पंक्ति|नई लाइन)"), CI);
#undef QUILVO_BREAK

// A keyword at the start of a line makes it a heading or a task only when
// it is said as one. Words that also open ordinary sentences («heading home
// now», «task failed», «summary judgment», «section 8 covers this») need a
// colon or a dash after them; «title», «subheading» and «action item» may
// also run straight into a short title or the task. The keywords end at a
// word boundary: "Titles are hard" is no heading.
#define QUILVO_SAID_AS(keyword) R"([ \t]*)" keyword R"(\b[ \t]*[:\-–—][ \t]*)"
#define QUILVO_SHORT_TITLE(keyword)                                                                            \
    R"([ \t]*)" keyword R"([ \t]+(?!(?:of|is|was|are|were|and|or|to|for|in|on|at|by|with|from|as)\b))"          \
    R"((?=(?:[^\s,;?!]+[ \t]*){1,6}[.]?$))"
const P kTitle(R"((?m)(^|\n\n)(?:)" QUILVO_SAID_AS("(?:title|heading)") "|" QUILVO_SHORT_TITLE("title") R"()([^\n]+))",
               CI);
const P kSection(R"((?m)(^|\n\n)(?:)" QUILVO_SAID_AS("(?:section|subheading)") "|" QUILVO_SHORT_TITLE(
                     "subheading") R"()([^\n]+))",
                 CI);
const P kSummary(R"((?m)(^|\n\n)(?:)" QUILVO_SAID_AS("summary") R"()([^\n]+))", CI);
const P kActionItem(R"((?m)(^|\n\n)(?:)" QUILVO_SAID_AS("(?:action item|task)") R"(|[ \t]*action item\b[ \t]*)"
                    R"()([^\n]+))",
                    CI);
#undef QUILVO_SAID_AS
#undef QUILVO_SHORT_TITLE

#define QUILVO_BULLET R"(\b(?:bullet point|next bullet|new bullet)\b\s*[:,-]?\s*)"
const P kBullet(QUILVO_BULLET, CI);
const P kBulletFrench("(?:" QUILVO_BULLET R"(|\b(?:point de puce|puce)\b\s*[:,-]?\s*))", CI);
const P kBulletSpanish("(?:" QUILVO_BULLET R"(|\b(?:punto de viñeta|viñeta)\b\s*[:,-]?\s*))", CI);
const P kBulletGerman("(?:" QUILVO_BULLET R"(|\b(?:aufzählungspunkt|stichpunkt)\b\s*[:,-]?\s*))", CI);
const P kBulletPortuguese("(?:" QUILVO_BULLET R"(|\b(?:ponto de marcador|marcador)\b\s*[:,-]?\s*))", CI);
const P kBulletHindi("(?:" QUILVO_BULLET R"(|बुलेट पॉइंट\s*[:,-]?\s*))", CI);
const P kBulletHinglish("(?:" QUILVO_BULLET R"(|\bbullet point\b\s*[:,-]?\s*|बुलेट पॉइंट\s*[:,-]?\s*))", CI);
#undef QUILVO_BULLET

const P kNumberMarker(R"(\b(?:number|item)\s+(one|two|three|four|five|six|seven|eight|nine|ten|\d{1,2})\b\s*[:,-]?\s*)", CI);
const P kOrdinalMarker(R"(\b(first|second|third|fourth|fifth|sixth|seventh|eighth|ninth|tenth)\b\s*(?:(is|are|will be)\s+)?)", CI);

const QHash<QString, int> kNumberWordValues{
    {"one", 1}, {"two", 2}, {"three", 3}, {"four", 4}, {"five", 5},
    {"six", 6}, {"seven", 7}, {"eight", 8}, {"nine", 9}, {"ten", 10},
};
const QHash<QString, int> kOrdinalValues{
    {"first", 1}, {"second", 2}, {"third", 3}, {"fourth", 4}, {"fifth", 5},
    {"sixth", 6}, {"seventh", 7}, {"eighth", 8}, {"ninth", 9}, {"tenth", 10},
};

using ListMarker = TranscriptFormatter::ListMarker;

QString bulletMarker(int)
{
    return QStringLiteral("-");
}

QString checkboxMarker(int)
{
    return QStringLiteral("- [ ]");
}

QString numberedMarker(int number)
{
    return QString::number(number) + QLatin1Char('.');
}

QString cleanItem(const QString &item)
{
    QString text = TextScan::trimmed(item);
    text = kItemLeadingMarks.replaceAll(text, u"");
    text = kItemLeadingAnd.replaceAll(text, u"");
    text = kItemTrailing.replaceAll(text, u"");
    return TextScan::trimmed(text);
}

std::optional<int> asciiNumber(const QString &text)
{
    if (text.isEmpty() || text.size() > 2)
        return std::nullopt;
    int value = 0;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

QList<ListMarker> markers(const QString &text, const P &pattern, const QHash<QString, int> &values)
{
    QList<ListMarker> found;
    for (const QRegularExpressionMatch &m : pattern.allMatches(text)) {
        const QString word = m.captured(1).toLower();
        const std::optional<int> number = values.contains(word) ? std::optional(values.value(word)) : asciiNumber(word);
        if (!number)
            continue;
        found.append({m.capturedStart(), m.capturedLength(), *number, m.capturedStart(2) >= 0});
    }
    return found;
}

// One item per marker: the text up to the next marker, cleaned.
QStringList listItems(const QString &text, const QList<ListMarker> &markers)
{
    QStringList items;
    for (qsizetype k = 0; k < markers.size(); ++k) {
        const qsizetype start = markers[k].offset + markers[k].length;
        const qsizetype end = k + 1 < markers.size() ? markers[k + 1].offset : text.size();
        items.append(end < start ? QString() : cleanItem(text.mid(start, end - start)));
    }
    return items;
}

bool allNonEmpty(const QStringList &items)
{
    for (const QString &item : items) {
        if (item.isEmpty())
            return false;
    }
    return true;
}

std::optional<QString> composeNumberedList(const QString &text, const QList<ListMarker> &markers,
                                           bool requiresStrongSignal)
{
    if (markers.size() < 2)
        return std::nullopt;
    for (qsizetype k = 0; k < markers.size(); ++k) {
        if (markers[k].number != k + 1 || (requiresStrongSignal && !markers[k].hasLinkingVerb))
            return std::nullopt;
    }
    // The first marker opens the take, a line or a sentence: «we are number
    // one and they are number two» is no list.
    const QString heading = TextScan::trimmed(QStringView(text).left(markers[0].offset));
    static const P labelEnd(R"([:.!?]$)");
    if (!heading.isEmpty() && !labelEnd.matches(heading))
        return std::nullopt;
    const QStringList items = listItems(text, markers);
    if (!allNonEmpty(items))
        return std::nullopt;
    return TranscriptFormatter::composeList(heading, items, numberedMarker);
}

TranscriptFormatter::MarkerText markerText(SpokenListMarker marker)
{
    switch (marker) {
    case SpokenListMarker::checkbox:
        return checkboxMarker;
    case SpokenListMarker::numbered:
        return numberedMarker;
    case SpokenListMarker::bullet:
        break;
    }
    return bulletMarker;
}

const P &paragraphPattern(SpeechLanguage language)
{
    switch (language.value()) {
    case SpeechLanguage::french: return kParagraphFrench;
    case SpeechLanguage::spanish: return kParagraphSpanish;
    case SpeechLanguage::german: return kParagraphGerman;
    case SpeechLanguage::portuguese: return kParagraphPortuguese;
    case SpeechLanguage::hindi:
    case SpeechLanguage::marathi: return kParagraphHindi;
    case SpeechLanguage::hinglish: return kParagraphHinglish;
    default: return kParagraph;
    }
}

const P &linePattern(SpeechLanguage language)
{
    switch (language.value()) {
    case SpeechLanguage::french: return kLineFrench;
    case SpeechLanguage::spanish: return kLineSpanish;
    case SpeechLanguage::german: return kLineGerman;
    case SpeechLanguage::portuguese: return kLinePortuguese;
    case SpeechLanguage::hindi:
    case SpeechLanguage::marathi: return kLineHindi;
    case SpeechLanguage::hinglish: return kLineHinglish;
    default: return kLine;
    }
}

const P &bulletPattern(SpeechLanguage language)
{
    switch (language.value()) {
    case SpeechLanguage::french: return kBulletFrench;
    case SpeechLanguage::spanish: return kBulletSpanish;
    case SpeechLanguage::german: return kBulletGerman;
    case SpeechLanguage::portuguese: return kBulletPortuguese;
    case SpeechLanguage::hindi:
    case SpeechLanguage::marathi: return kBulletHindi;
    case SpeechLanguage::hinglish: return kBulletHinglish;
    default: return kBullet;
    }
}

} // namespace

QString TranscriptFormatter::composeList(const QString &prefix, const QStringList &items, const MarkerText &marker)
{
    QStringList lines;
    if (!prefix.isEmpty())
        lines.append(kHeadingEnd.replaceAll(prefix, u"") + QLatin1Char(':'));
    for (qsizetype k = 0; k < items.size(); ++k)
        lines.append(marker(int(k + 1)) + QLatin1Char(' ') + uppercaseFirstLetter(items[k]));
    return lines.join(QLatin1Char('\n'));
}

std::optional<QStringList> TranscriptFormatter::splitSpokenItems(const QString &text)
{
    QString body = kFinalSentenceMarks.replaceAll(TextScan::trimmed(text), u"");
    body = kItemSeparator.replaceAll(body, u"\u001F");
    QStringList items;
    for (const QString &piece : body.split(QChar(0x1F), Qt::SkipEmptyParts)) {
        const QString item = cleanItem(piece);
        if (item.isEmpty())
            continue;
        // Dropping a long item would drop dictated words: no list then.
        if (TextScan::wordCount(item) > kLongestSpokenItem)
            return std::nullopt;
        items.append(item);
    }
    return items;
}

bool TranscriptFormatter::looksLikeSpokenItemRun(const QString &text)
{
    const QString body = TextScan::trimmed(text);
    if (body.isEmpty())
        return false;
    const qsizetype commas = body.count(QLatin1Char(','));
    if (commas < 1 || (commas == 1 && !kAndWord.matches(body)))
        return false;
    if (TextScan::wordCount(body) > kLongestItemRun || kClauseWords.matches(body))
        return false;
    const std::optional<QStringList> items = splitSpokenItems(body);
    return items && items->size() > 1;
}

QString TranscriptFormatter::formatExplicitGeneratedNumericList(const QString &text, SpeechLanguage language)
{
    if (!isEnglishGroup(language))
        return text;
    const QRegularExpressionMatch m = kGeneratedList.firstMatch(text);
    if (!m.hasMatch())
        return text;
    const QStringList items{cleanItem(m.captured(2)), cleanItem(m.captured(4)), cleanItem(m.captured(6))};
    if (!allNonEmpty(items))
        return text;
    const QString subject = TextPattern::withValidUtf16(text);
    return subject.left(m.capturedStart()) + composeList(QStringLiteral("Generated list"), items, numberedMarker)
        + subject.mid(m.capturedEnd());
}

QString TranscriptFormatter::formatSpokenItemList(const QString &text, SpeechLanguage language)
{
    if (!isEnglishGroup(language))
        return text;
    const QString trimmed = TextScan::trimmed(text);
    if (trimmed.isEmpty())
        return text;
    const std::optional<SpokenListMatch> match = SpokenListCatalog::match(trimmed);
    if (!match || !looksLikeSpokenItemRun(match->body))
        return text;
    const std::optional<QStringList> items = splitSpokenItems(match->body);
    if (!items || items->size() < 2)
        return text;
    return composeList(match->title, *items, markerText(match->marker));
}

QString TranscriptFormatter::applySpokenLineBreaks(const QString &text, SpeechLanguage language)
{
    // "a new line of work" and "the newline character" are no breaks.
    const auto breaks = [](const QString &input, const P &pattern, const QString &replacement) {
        const QString subject = TextPattern::withValidUtf16(input);
        return pattern.replaceAllWith(subject, [&](const QRegularExpressionMatch &m) {
            static const QSet<QString> heads{"character", "characters", "symbol"};
            if (SpokenCommandContext::isOrdinaryNoun(subject, m.capturedStart(1), m.capturedEnd(1), heads))
                return m.captured();
            return replacement;
        });
    };
    return breaks(breaks(text, paragraphPattern(language), QStringLiteral("\n\n")), linePattern(language),
                  QStringLiteral("\n"));
}

QString TranscriptFormatter::formatExplicitStructure(const QString &input, SpeechLanguage language)
{
    if (!isEnglishGroup(language))
        return input;
    QString text = kTitle.replaceAll(input, u"$1# $2");
    text = kSection.replaceAll(text, u"$1## $2");
    text = kSummary.replaceAll(text, u"$1## Summary\n$2");
    return kActionItem.replaceAll(text, u"$1- [ ] $2");
}

QString TranscriptFormatter::formatExplicitBulletList(const QString &input, SpeechLanguage language)
{
    const QString text = TextPattern::withValidUtf16(input);
    QList<ListMarker> found;
    for (const QRegularExpressionMatch &m : bulletPattern(language).allMatches(text))
        found.append({m.capturedStart(), m.capturedLength(), int(found.size() + 1), false});
    if (found.isEmpty())
        return input;
    const QString heading = TextScan::trimmed(QStringView(text).left(found[0].offset));
    // One bullet word after other words makes no list.
    if (found.size() == 1 && !heading.isEmpty())
        return input;
    const QStringList items = listItems(text, found);
    if (!allNonEmpty(items))
        return input;
    return composeList(heading, items, bulletMarker);
}

QString TranscriptFormatter::formatNumberedEnumeration(const QString &input)
{
    const QString text = TextPattern::withValidUtf16(input);
    if (auto list = composeNumberedList(text, markers(text, kNumberMarker, kNumberWordValues), false))
        return *list;
    if (auto list = composeNumberedList(text, markers(text, kOrdinalMarker, kOrdinalValues), true))
        return *list;
    return input;
}
