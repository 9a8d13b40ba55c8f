#include "LocalWritingAssistant.h"

#include "TextProcessing/SpokenListCatalog.h"
#include "TextProcessing/TextPattern.h"
#include "TextProcessing/TextScan.h"
#include "TextProcessing/TranscriptFormatter.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <memory>

// The offline style formatter. Every step is pure; the expressions are
// compiled once and shared.

namespace {

using TextPatternOptions::CI;

QString trimmed(const QString &text)
{
    return TextScan::trimmed(text);
}

QString uppercaseFirstLetter(const QString &text)
{
    return TranscriptFormatter::uppercaseFirstLetter(text);
}

// Talk addressed to the application rather than note content, matched
// against a whole trimmed sentence or list line.
bool isMetaTalk(const QString &sentence)
{
    static const TextPattern patterns[] = {
        TextPattern(R"(^(?:now\s+)?(?:\w+\s+){0,3}is\s+listening(?:\s+to\s+me)?[.!]?$)", CI),
        TextPattern(R"(^quilvo\s+is\s+listening(?:\s+to\s+me)?[.!]?$)", CI),
        TextPattern(R"(^(?:hey\s+)?quilvo[,.]?\s+(?:please\s+)?take\s+notes(?:\s+(?:for\s+me|please))?[.!]?$)", CI),
        TextPattern(R"(^(?:please\s+)?take\s+notes(?:\s+(?:for\s+me|please))?[.!]?$)", CI),
    };
    for (const TextPattern &pattern : patterns) {
        if (pattern.matches(sentence))
            return true;
    }
    return false;
}

// A sentence the notes drop: meta talk or a bare request for a list.
bool isNotNoteContent(const QString &sentence)
{
    return isMetaTalk(sentence) || SpokenListCatalog::isCommandOnlyListSentence(sentence);
}

// A sentence without its mark asks when it is built as a question: it opens
// with a verb before its subject («is the build green», «could you send
// it»), or a question word leads into one («what time is it», «good
// morning, how are you»). «the build is green» states.
bool looksLikeQuestion(const QString &sentence)
{
    // «do it now» and «have a nice day» tell; only a person after them asks.
#define QUILVO_SUBJECT                                                                                         \
    R"((?:i|you|we|they|he|she|it|there|this|that|these|those|the|a|an|my|your|our|their|his|her|its|any|all|)" \
    R"(anyone|anybody|someone|somebody|everyone|everybody|people)\b)"
    static const TextPattern invertedStart(
        R"(^(?:(?:can|could|would|will|does|did|are|is|has|should|shall|may|might|was|were|am|isn't|aren't|)"
        R"(doesn't|didn't|won't|can't|couldn't|wouldn't|shouldn't|hasn't|wasn't|weren't)\s+)" QUILVO_SUBJECT
        R"(|(?:do|don't|have|haven't)\s+(?:i|you|we|they|he|she)\b))",
        CI);
    static const TextPattern questionOpening(
        R"(^(?:what|when|where|why|who|whose|which|how)(?:'s\b|(?:\s+\S+)?\s+)"
        R"((?:is|are|was|were|do|does|did|can|could|would|will|should|has|have)\b))",
        CI);
    static const TextPattern questionInside(
        R"(\b(?:what|when|where|why|who|how)\s+(?:is|are|was|were|do|does|did|can|could|would|will|should)\s+)"
        QUILVO_SUBJECT,
        CI);
#undef QUILVO_SUBJECT
    return invertedStart.matches(sentence) || questionOpening.matches(sentence) || questionInside.matches(sentence);
}

QStringList inferSentenceBoundaries(const QString &sentence)
{
    // A closing quote or bracket after the mark still ends the sentence.
    static const TextPattern endsSentence(R"([.!?]["'’”)\]]*$)");
    static const TextPattern cue(R"(\s+(?=(?:however\b|in addition\b|please\s+(?:let|send|review|confirm|can|could)\b|)"
                                 R"(could\s+you\b|can\s+you\b|would\s+you\b|thanks\b|thank\s+you\b)))",
                                 CI);
    static const TextPattern greetingComma(
        R"(^(hey|hi|hello)\s+([A-Za-z][A-Za-z'-]*)\s+(?=(?:could|can|would|please|i|we)\b))", CI);
    static const TextPattern trailingAlso(R"(\s+also$)", CI);

    if (endsSentence.matches(sentence) || !cue.isValid())
        return {sentence};

    const QString separated = cue.replaceAllLiteral(sentence, u"\n\n");
    QStringList finished;
    for (const QString &rawPiece : separated.split(QStringLiteral("\n\n"))) {
        QString piece = trimmed(rawPiece);
        if (piece.isEmpty())
            continue;
        piece = greetingComma.replaceAll(piece, u"$1 $2, ");
        piece = trailingAlso.replaceAllLiteral(piece, u"");
        if (!endsSentence.matches(piece)) {
            // «buy milk,» ends as «buy milk.», not «buy milk,.».
            static const TextPattern clauseMarks(R"([\s,;:]+$)");
            piece = clauseMarks.replaceAllLiteral(piece, u"");
            piece += looksLikeQuestion(piece) ? u'?' : u'.';
        }
        piece = uppercaseFirstLetter(piece);
        if (!piece.isEmpty())
            finished.append(piece);
    }
    return finished;
}

QStringList sentenceParts(const QString &text)
{
    // A sentence keeps the closing quotes and brackets after its mark
    // («He said "stop."» is one sentence, not one and a lone quote).
    static const TextPattern sentence(R"(.+?(?:[.!?]["'’”)\]]*(?=\s|$)|$))");
    static const TextPattern wordCharacter(R"([\p{L}\p{N}])");
    if (!sentence.isValid())
        return {};
    QStringList parts;
    for (const QRegularExpressionMatch &match : sentence.allMatches(text)) {
        const QString piece = trimmed(match.captured());
        if (piece.isEmpty())
            continue;
        // Marks alone (a quote set apart by a space) belong to the sentence before.
        if (!parts.isEmpty() && !wordCharacter.matches(piece)) {
            parts.last() += piece;
            continue;
        }
        parts.append(inferSentenceBoundaries(piece));
    }
    return parts;
}

std::optional<QString> signOff(const QString &line)
{
    static const TextPattern closing(
        R"((?i)^(thanks|thank you|best regards|kind regards|regards|best|cheers|sincerely)[,.]?(?:\s+([A-Za-z][A-Za-z'-]+))?[.!]?\s*$)");
    const QRegularExpressionMatch match = closing.firstMatch(line);
    if (!match.hasMatch())
        return std::nullopt;
    const QString name = match.captured(2);
    if (name.isEmpty())
        return uppercaseFirstLetter(trimmed(line));
    return uppercaseFirstLetter(match.captured(1)) + QStringLiteral(",\n") + uppercaseFirstLetter(name);
}

// A piece of an e-mail: a sentence, or lines kept as they were dictated
// (a heading, list items, the line that introduces them).
struct EmailPiece {
    QString text;
    bool keptAsDictated = false;
};

QString emailDraft(QList<EmailPiece> pieces)
{
    static const TextPattern greetingWithText(R"(^(hey|hi|hello)\s+([A-Za-z][A-Za-z'-]*)[,.]?\s+(.+)$)", CI);
    static const TextPattern greetingOnly(R"(^(?:hey|hi|hello)\s+[^,.!?]+[,.]?$)", CI);
    static const TextPattern finalStop(R"([,.]$)");

    QString greeting;
    if (!pieces.isEmpty() && !pieces.first().keptAsDictated) {
        const QString first = pieces.first().text;
        if (greetingWithText.matches(first)) {
            greeting = greetingWithText.replaceAll(first, u"$1 $2,");
            pieces.first().text = uppercaseFirstLetter(greetingWithText.replaceAll(first, u"$3"));
        } else if (greetingOnly.matches(first)) {
            greeting = finalStop.replaceAllLiteral(first, u"") + u',';
            pieces.removeFirst();
        }
    }

    QString closing;
    if (!pieces.isEmpty() && !pieces.last().keptAsDictated) {
        if (const std::optional<QString> found = signOff(pieces.last().text)) {
            closing = *found;
            pieces.removeLast();
        }
    }

    QStringList paragraphs;
    for (const EmailPiece &piece : std::as_const(pieces))
        paragraphs.append(piece.keptAsDictated ? piece.text : uppercaseFirstLetter(piece.text));
    const QString body = trimmed(paragraphs.join(QStringLiteral("\n\n")));

    QStringList blocks;
    for (const QString &block : {greeting, body, closing}) {
        if (!block.isEmpty())
            blocks.append(block);
    }
    return blocks.join(QStringLiteral("\n\n"));
}

QString scrubMetaFromStructuredNotes(const QString &text)
{
    static const TextPattern listMarker(R"(^(?:- \[ \] |- \[[xX]\] |[-*•]\s+|\d+[.)]\s+))");
    static const TextPattern manyBreaks(R"(\n{3,})");
    static const auto isSpaceOrTab = [](char32_t c) { return c == U' ' || c == U'\t'; };

    QStringList kept;
    for (const QString &line : text.split(u'\n')) {
        const QString t = TextScan::trimmedWhere(line, isSpaceOrTab);
        if (!t.isEmpty() && listMarker.matches(t)) {
            const QString content = trimmed(listMarker.replaceAllLiteral(t, u""));
            if (isNotNoteContent(content))
                continue;
        }
        kept.append(line);
    }
    return trimmed(manyBreaks.replaceAllLiteral(kept.join(u'\n'), u"\n\n"));
}

QStringList expandNotesItems(const QString &sentence)
{
    static const TextPattern finalPunctuation(R"([.!?]+$)");
    static const TextPattern andWord(R"(\band\b)", CI);
    static const TextPattern prose(
        R"(\b(because|which|that|when|while|although|however|said|told|about|regarding)\b)", CI);
    static const TextPattern separator(R"(\s*(?:,|\band\b)\s*)", CI);
    constexpr qsizetype longestItemWords = 6;

    const QString s = finalPunctuation.replaceAllLiteral(SpokenListCatalog::stripCuePrefix(sentence), u"");
    const QString whole = uppercaseFirstLetter(trimmed(s));
    if (trimmed(s).isEmpty())
        return {};

    const qsizetype commas = s.count(u',');
    if (commas == 0 || (commas == 1 && !andWord.matches(s)))
        return {whole};
    if (prose.matches(s))
        return {whole};

    QStringList pieces;
    for (const QString &raw : separator.replaceAllLiteral(s, u"\u001F").split(u'\u001F', Qt::SkipEmptyParts)) {
        const QString piece = trimmed(raw);
        if (piece.isEmpty())
            continue;
        // A piece too long to be an item means this is a sentence, not a
        // list: keep it whole rather than drop words.
        if (TextScan::wordCount(piece) > longestItemWords)
            return {whole};
        pieces.append(uppercaseFirstLetter(piece));
    }
    if (pieces.size() < 2)
        return {whole};
    return pieces;
}

struct ListHeading {
    QString title;
    SpokenListMarker marker = SpokenListMarker::bullet;
};

// The kind of list a sentence asks for («make me a grocery list of …»,
// «agenda: …»); a kind named in prose («the agenda is …») is none.
std::optional<ListHeading> namedListKind(const QStringList &parts)
{
    for (const QString &part : parts) {
        const std::optional<SpokenListMatch> command = SpokenListCatalog::match(part);
        if (command && command->title != QLatin1String(SpokenListCatalog::genericTitle))
            return ListHeading{command->title, command->marker};
    }
    return std::nullopt;
}

QString markerText(SpokenListMarker marker, qsizetype number)
{
    switch (marker) {
    case SpokenListMarker::checkbox:
        return QStringLiteral("- [ ]");
    case SpokenListMarker::numbered:
        return QString::number(number) + u'.';
    case SpokenListMarker::bullet:
        break;
    }
    return QStringLiteral("-");
}

QString notesDraft(const QString &text, const QString &compact, const QStringList &parts)
{
    if (text.contains(u'\n') || compact.contains(QLatin1String("- ")) || compact.contains(QLatin1String("1. "))
        || compact.contains(QLatin1String("- [ ]")))
        return scrubMetaFromStructuredNotes(text);

    const std::optional<ListHeading> named = namedListKind(parts);
    QStringList items;
    for (const QString &part : parts) {
        const QString sentence = trimmed(part);
        if (!isNotNoteContent(sentence))
            items.append(expandNotesItems(sentence));
    }
    if (items.isEmpty())
        return trimmed(text);

    QString heading;
    if (named) {
        heading = named->title;
    } else if (items.size() < 3) {
        heading = QStringLiteral("Notes");
    } else {
        const bool anyLong =
            std::any_of(items.cbegin(), items.cend(), [](const QString &item) { return TextScan::wordCount(item) >= 5; });
        heading = anyLong ? QStringLiteral("Notes") : QStringLiteral("List");
    }
    const SpokenListMarker marker = named ? named->marker : SpokenListMarker::bullet;

    QStringList lines;
    for (qsizetype i = 0; i < items.size(); ++i)
        lines.append(markerText(marker, i + 1) + u' ' + items.at(i));
    return heading + QStringLiteral("\n\n") + lines.join(u'\n');
}

} // namespace

namespace {

// A line of dictated structure: a heading, a list item, or a line that
// introduces what follows («Agenda for today:»).
bool isStructureLine(const QString &line)
{
    static const TextPattern marker(R"(^(?:#{1,6}\s|- \[[ xX]\]\s|[-*•]\s+|\d+[.)]\s+))");
    return marker.matches(line) || line.endsWith(u':');
}

QString compacted(const QString &text)
{
    static const TextPattern whiteSpace(R"(\s+)");
    return trimmed(whiteSpace.replaceAllLiteral(text, u" "));
}

// A take with lines of its own (a list, paragraphs) keeps them: only its
// prose lines are punctuated, and an e-mail gets its greeting, paragraphs
// and sign-off around the structure rather than through it.
QString styledLines(const QString &text, LocalWritingStyle style)
{
    static const TextPattern manyBreaks(R"(\n{3,})");
    if (style == LocalWritingStyle::email) {
        QList<EmailPiece> pieces;
        bool previousKept = false;
        for (const QString &rawLine : text.split(u'\n')) {
            const QString line = compacted(rawLine);
            if (line.isEmpty()) {
                previousKept = false;
            } else if (isStructureLine(line)) {
                if (previousKept)
                    pieces.last().text += u'\n' + line;
                else
                    pieces.append({line, true});
                previousKept = true;
            } else {
                for (const QString &sentence : sentenceParts(line))
                    pieces.append({sentence, false});
                previousKept = false;
            }
        }
        return emailDraft(pieces);
    }
    QStringList lines;
    for (const QString &rawLine : text.split(u'\n')) {
        const QString line = compacted(rawLine);
        lines.append(line.isEmpty() || isStructureLine(line) ? line : sentenceParts(line).join(u' '));
    }
    return trimmed(manyBreaks.replaceAllLiteral(lines.join(u'\n'), u"\n\n"));
}

} // namespace

QString LocalWritingAssistant::deterministicClean(const QString &text, LocalWritingStyle style)
{
    const QString compact = compacted(text);
    const QStringList parts = sentenceParts(compact);
    if (parts.isEmpty())
        return compact;

    switch (style.value()) {
    case LocalWritingStyle::notes:
        return notesDraft(text, compact, parts);
    case LocalWritingStyle::email:
    case LocalWritingStyle::plain:
    case LocalWritingStyle::message:
    case LocalWritingStyle::work:
    case LocalWritingStyle::prompt:
        break;
    }
    if (trimmed(text).contains(u'\n') || isStructureLine(compact))
        return styledLines(trimmed(text), style);
    if (style == LocalWritingStyle::email) {
        QList<EmailPiece> pieces;
        for (const QString &part : parts)
            pieces.append({part, false});
        return emailDraft(pieces);
    }
    return parts.join(u' ');
}
