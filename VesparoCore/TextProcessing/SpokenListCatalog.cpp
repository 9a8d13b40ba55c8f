#include "SpokenListCatalog.h"

#include "TextPattern.h"
#include "TextScan.h"

#include <array>
#include <memory>

namespace {

constexpr std::size_t kSpecCount = std::size(SpokenListCatalog::specs);

const QString kMatchPrefix = QStringLiteral("\\b(?:(?:make|create|start|write)(?:\\s+(?:me\\s+)?(?:a\\s+)?)?)?(?:");
const QString kCueSuffix = QStringLiteral("(?:\\s+(?:of|with|for))?\\b[.,!:]?\\s*");
const QString kCommandOnlyPrefix = QStringLiteral(
    "^(?:(?:hey\\s+)?quilvo[,.]?\\s+)?(?:please\\s+)?(?:make|create|start|write)\\s+(?:me\\s+)?(?:a\\s+)?(?:");
const QString kCommandOnlySuffix = QStringLiteral("[.!]?$");
const QString kStripPrefix = QStringLiteral(
    "^(?:(?:hey\\s+)?quilvo[,.]?\\s+)?(?:please\\s+)?(?:(?:make|create|start|write)(?:\\s+(?:me\\s+)?(?:a\\s+)?)?)?(?:");

// The three expressions of each list kind, in the order of `specs`.
struct SpecPatterns {
    std::unique_ptr<TextPattern> match;
    std::unique_ptr<TextPattern> commandOnly;
    std::unique_ptr<TextPattern> strip;
};

const std::array<SpecPatterns, kSpecCount> &specPatterns()
{
    static const std::array<SpecPatterns, kSpecCount> built = [] {
        std::array<SpecPatterns, kSpecCount> patterns;
        for (std::size_t i = 0; i < kSpecCount; ++i) {
            const QString fragment = QString::fromUtf8(SpokenListCatalog::specs[i].pattern) + QLatin1Char(')');
            const auto make = [](const QString &pattern) {
                return std::make_unique<TextPattern>(pattern, TextPattern::CaseInsensitive);
            };
            patterns[i].match = make(kMatchPrefix + fragment + kCueSuffix);
            patterns[i].commandOnly = make(kCommandOnlyPrefix + fragment + kCommandOnlySuffix);
            patterns[i].strip = make(kStripPrefix + fragment + kCueSuffix);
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

const TextPattern &genericCommand()
{
    static const TextPattern pattern(
        "^(?:(?:please\\s+)?make\\s+(?:me\\s+)?(?:a\\s+)?list(?:\\s+(?:of|with|for))?)\\s*[:\\-]?\\s*",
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

} // namespace

std::optional<SpokenListMatch> SpokenListCatalog::match(const QString &text)
{
    const QString trimmed = TextScan::trimmed(text);
    if (trimmed.isEmpty())
        return std::nullopt;
    for (std::size_t i = 0; i < kSpecCount; ++i) {
        const QRegularExpressionMatch found = specPatterns()[i].match->firstMatch(trimmed);
        if (!found.hasMatch())
            continue;
        return SpokenListMatch{QString::fromUtf8(specs[i].title), specs[i].marker,
                               stripLeadingContext(trimmed.mid(found.capturedEnd()))};
    }
    if (genericCommandWithContent().matches(trimmed)) {
        return SpokenListMatch{QStringLiteral("List"), SpokenListMarker::bullet,
                               stripLeadingContext(genericCommandWithContent().replaceAll(trimmed, u"$1"))};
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
    QString result = TextScan::trimmed(text);
    for (const SpecPatterns &patterns : specPatterns())
        result = patterns.strip->replaceAllLiteral(result, u"");
    result = genericCommand().replaceAllLiteral(result, u"");
    return stripLeadingContext(result);
}
