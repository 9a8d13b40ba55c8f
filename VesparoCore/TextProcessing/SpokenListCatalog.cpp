#include "SpokenListCatalog.h"

#include "TextPattern.h"
#include "TextScan.h"

#include <array>
#include <memory>

namespace {

constexpr std::size_t kSpecCount = std::size(SpokenListCatalog::specs);

// A list is asked for at the start of the take, after openers such as «ok
// so» or «hey quilvo», with a verb («make me a grocery list of …») or as a
// label («grocery list: …», «my to-do list call mom, …»).
const QString kOpeners = QStringLiteral(
    "^(?:(?:ok(?:ay)?|so|alright|um+|uh+|hey\\s+quilvo|quilvo|please|can\\s+you|could\\s+you|would\\s+you)"
    "[,.]?\\s+)*");
const QString kCommandPrefix =
    QStringLiteral("(?:make|create|start|write)(?:\\s+(?:me\\s+)?(?:a\\s+|an\\s+|the\\s+|my\\s+|our\\s+)?)(?:");
const QString kLabelPrefix = QStringLiteral("(?:(?:my|our|your|the|a)\\s+)?(?:");
const QString kCueSuffix = QStringLiteral("(?:\\s+(?:of|with|for))?\\b[.,!:]?\\s*");
// After a label the kind is followed by a colon or straight by the items.
const QString kLabelSuffix = QStringLiteral("(?:\\s*:\\s*|(?:\\s+(?:of|with|for))?\\s+(?=[^\\s,.;!?]))");
const QString kCommandOnlyPrefix = QStringLiteral(
    "^(?:(?:hey\\s+)?quilvo[,.]?\\s+)?(?:please\\s+)?(?:make|create|start|write)\\s+(?:me\\s+)?(?:a\\s+)?(?:");
const QString kCommandOnlySuffix = QStringLiteral("[.!]?$");

// The expressions of each list kind, in the order of `specs`.
struct SpecPatterns {
    std::unique_ptr<TextPattern> command;
    std::unique_ptr<TextPattern> label;
    std::unique_ptr<TextPattern> commandOnly;
};

const std::array<SpecPatterns, kSpecCount> &specPatterns()
{
    static const std::array<SpecPatterns, kSpecCount> built = [] {
        std::array<SpecPatterns, kSpecCount> patterns;
        for (std::size_t i = 0; i < kSpecCount; ++i) {
            const QString kind = QString::fromUtf8(SpokenListCatalog::specs[i].pattern) + QStringLiteral(")\\b");
            const auto make = [](const QString &pattern) {
                return std::make_unique<TextPattern>(pattern, TextPattern::CaseInsensitive);
            };
            patterns[i].command = make(QLatin1Char('^') + kCommandPrefix + kind + kCueSuffix);
            patterns[i].label = make(QLatin1Char('^') + kLabelPrefix + kind + kLabelSuffix);
            patterns[i].commandOnly = make(kCommandOnlyPrefix + kind + kCommandOnlySuffix);
        }
        return patterns;
    }();
    return built;
}

const TextPattern &genericCommandWithContent()
{
    static const TextPattern pattern(
        "^(?:(?:please\\s+)?make\\s+(?:me\\s+)?(?:a\\s+)?list(?:\\s+(?:of|with|for))?)\\s*[:\\-]?\\s*(.+)$",
        TextPattern::CaseInsensitive);
    return pattern;
}

QString stripLeadingContext(const QString &text)
{
    static const TextPattern connective("^(?:for|of|with)\\s+", TextPattern::CaseInsensitive);
    // Whole words only: without the boundary «weekend» loses «week» and
    // «tripod» loses «trip».
    static const TextPattern occasion(
        "^(?:the\\s+)?(?:trip|today|kids?|meeting|doctor|week|weekend)\\b\\s*[:,\\-–—]?\\s*",
        TextPattern::CaseInsensitive);
    // A short label before a colon («Notes for Monday: »); case matters.
    static const TextPattern label("^[^,\\n]{1,40}:\\s+");
    QString result = TextScan::trimmed(text);
    for (const TextPattern *pattern : {&connective, &occasion, &label})
        result = pattern->replaceAllLiteral(result, u"");
    return TextScan::trimmed(result);
}

// Words that go on a sentence rather than start a list's items: after
// «the ingredients» or «our chores today» they show prose.
bool continuesAsProse(const QString &body)
{
    static const TextPattern prose(
        "^(?:is|are|was|were|will|would|can|could|should|must|might|may|have|has|had|do|does|did|and|or|but|"
        "nor|so|get|got|go|goes|went|look|looks|seem|seems|need|needs|keep|keeps|matter|matters|about|regarding|"
        "from|to|in|on|at|by|as|like|than|that|which|who|i|we|you|they|he|she|it)\\b",
        TextPattern::CaseInsensitive);
    return prose.matches(body);
}

// «Agenda for today. Number one, …»: the sentence ended before any item.
bool endsALabel(const QString &body)
{
    return !body.isEmpty() && QStringLiteral(".!?;,").contains(body.front());
}

QString withoutOpeners(const QString &text)
{
    static const TextPattern openers(kOpeners, TextPattern::CaseInsensitive);
    return openers.replaceAllLiteral(text, u"");
}

} // namespace

std::optional<SpokenListMatch> SpokenListCatalog::match(const QString &text)
{
    const QString command = withoutOpeners(TextScan::trimmed(text));
    if (command.isEmpty())
        return std::nullopt;
    for (std::size_t i = 0; i < kSpecCount; ++i) {
        const QRegularExpressionMatch verb = specPatterns()[i].command->firstMatch(command);
        const QRegularExpressionMatch label =
            verb.hasMatch() ? QRegularExpressionMatch() : specPatterns()[i].label->firstMatch(command);
        const qsizetype end = verb.hasMatch() ? verb.capturedEnd() : label.hasMatch() ? label.capturedEnd() : -1;
        if (end < 0)
            continue;
        const QString body = stripLeadingContext(command.mid(end));
        if (!verb.hasMatch() && (continuesAsProse(command.mid(end)) || continuesAsProse(body) || endsALabel(body)))
            return std::nullopt;
        return SpokenListMatch{QString::fromUtf8(specs[i].title), specs[i].marker, body};
    }
    if (genericCommandWithContent().matches(command)) {
        return SpokenListMatch{QString::fromUtf8(genericTitle), SpokenListMarker::bullet,
                               stripLeadingContext(genericCommandWithContent().replaceAll(command, u"$1"))};
    }
    return std::nullopt;
}

bool SpokenListCatalog::isCommandOnlyListSentence(const QString &sentence)
{
    const QString trimmed = TextScan::trimmed(sentence);
    for (const SpecPatterns &patterns : specPatterns()) {
        if (patterns.commandOnly->matches(trimmed))
            return true;
    }
    return false;
}

QString SpokenListCatalog::stripCuePrefix(const QString &text)
{
    if (const std::optional<SpokenListMatch> command = match(text))
        return command->body;
    return TextScan::trimmed(text);
}
