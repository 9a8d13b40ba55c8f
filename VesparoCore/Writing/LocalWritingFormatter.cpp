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

constexpr auto CI = TextPattern::CaseInsensitive;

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
    static const TextPattern questionWord(R"((?:^|\b)(?:can|could|would|will|do|does|did|are|is|have|has)\b)", CI);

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
        if (!endsSentence.matches(piece))
            piece += questionWord.matches(piece) ? u'?' : u'.';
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

QString emailDraft(QStringList parts)
{
    static const TextPattern greetingWithText(R"(^(hey|hi|hello)\s+([A-Za-z][A-Za-z'-]*)[,.]?\s+(.+)$)", CI);
    static const TextPattern greetingOnly(R"(^(?:hey|hi|hello)\s+[^,.!?]+[,.]?$)", CI);
    static const TextPattern finalStop(R"([,.]$)");

    QString greeting;
    if (!parts.isEmpty()) {
        const QString first = parts.first();
        if (greetingWithText.matches(first)) {
            greeting = greetingWithText.replaceAll(first, u"$1 $2,");
            parts.first() = uppercaseFirstLetter(greetingWithText.replaceAll(first, u"$3"));
        } else if (greetingOnly.matches(first)) {
            greeting = finalStop.replaceAllLiteral(first, u"") + u',';
            parts.removeFirst();
        }
    }

    QString closing;
    if (!parts.isEmpty()) {
        if (const std::optional<QString> found = signOff(parts.last())) {
            closing = *found;
            parts.removeLast();
        }
    }

    QStringList paragraphs;
    for (const QString &part : std::as_const(parts))
        paragraphs.append(uppercaseFirstLetter(part));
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

std::optional<ListHeading> namedListKind(const QString &compact)
{
    constexpr std::size_t count = std::size(SpokenListCatalog::specs);
    static const std::array<std::unique_ptr<TextPattern>, count> kinds = [] {
        std::array<std::unique_ptr<TextPattern>, count> built;
        for (std::size_t i = 0; i < count; ++i) {
            built[i] = std::make_unique<TextPattern>(
                QStringLiteral("\\b(?:") + QString::fromUtf8(SpokenListCatalog::specs[i].pattern) + QStringLiteral(")\\b"),
                CI);
        }
        return built;
    }();
    for (std::size_t i = 0; i < count; ++i) {
        if (kinds[i]->matches(compact))
            return ListHeading{QString::fromUtf8(SpokenListCatalog::specs[i].title), SpokenListCatalog::specs[i].marker};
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

    const std::optional<ListHeading> named = namedListKind(compact);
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

QString LocalWritingAssistant::deterministicClean(const QString &text, LocalWritingStyle style)
{
    static const TextPattern whiteSpace(R"(\s+)");
    const QString compact = trimmed(whiteSpace.replaceAllLiteral(text, u" "));
    const QStringList parts = sentenceParts(compact);
    if (parts.isEmpty())
        return compact;

    switch (style.value()) {
    case LocalWritingStyle::email:
        return emailDraft(parts);
    case LocalWritingStyle::notes:
        return notesDraft(text, compact, parts);
    case LocalWritingStyle::plain:
    case LocalWritingStyle::message:
    case LocalWritingStyle::work:
    case LocalWritingStyle::prompt:
        break;
    }
    return parts.join(u' ');
}
