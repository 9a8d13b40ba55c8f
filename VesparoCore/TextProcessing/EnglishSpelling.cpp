/*
 * Rewrites a fixed set of English words into the spelling of one country. Each word table is
 * compiled once into case-insensitive whole-word patterns, which are kept for the life of the
 * process. A call checks the language code, resolves the variant against the locale, and then runs
 * the chosen rules one after another over the whole text.
 */
#include "EnglishSpelling.h"

#include "TextPattern.h"

#include <QRegularExpression>

#include <memory>
#include <vector>

namespace {

struct SpellingPair {
    const char *from;
    const char *to;
};

constexpr SpellingPair kUkToUs[] = {
    {"colour", "color"}, {"favourite", "favorite"}, {"centre", "center"}, {"organise", "organize"},
    {"defence", "defense"}, {"grey", "gray"}, {"labour", "labor"}, {"cancelled", "canceled"},
};
constexpr SpellingPair kUsToUk[] = {
    {"color", "colour"}, {"favorite", "favourite"}, {"center", "centre"}, {"organize", "organise"},
    {"defense", "defence"}, {"gray", "grey"}, {"labor", "labour"}, {"canceled", "cancelled"},
};
// Canadian spelling keeps "organize" and "defense".
constexpr SpellingPair kUsToCanada[] = {
    {"color", "colour"}, {"favorite", "favourite"}, {"center", "centre"},
    {"gray", "grey"}, {"labor", "labour"}, {"canceled", "cancelled"},
};

struct SpellingRule {
    std::unique_ptr<TextPattern> pattern;
    QString to;
};

// Pair strings must be plain Latin-1, and the word boundaries mean inflected forms need pairs of
// their own: "colours" is untouched by the "colour" pair.
template <std::size_t N>
std::vector<SpellingRule> rules(const SpellingPair (&pairs)[N])
{
    std::vector<SpellingRule> built;
    for (const SpellingPair &pair : pairs) {
        const QString pattern = QStringLiteral("\\b") + QRegularExpression::escape(QLatin1String(pair.from))
            + QStringLiteral("\\b");
        built.push_back({std::make_unique<TextPattern>(pattern, TextPattern::CaseInsensitive),
                         QString::fromLatin1(pair.to)});
    }
    return built;
}

// The rules of a resolved variant, in table order.
const std::vector<SpellingRule> &rulesFor(EnglishSpellingVariant variant)
{
    // The first call compiles all three tables, whichever variant it asks for; later calls only
    // pick one.
    static const std::vector<SpellingRule> none;
    static const std::vector<SpellingRule> us = rules(kUkToUs);
    static const std::vector<SpellingRule> uk = rules(kUsToUk);
    static const std::vector<SpellingRule> canada = rules(kUsToCanada);
    switch (variant.value()) {
    case EnglishSpellingVariant::us:
        return us;
    case EnglishSpellingVariant::uk:
        return uk;
    case EnglishSpellingVariant::canada:
        return canada;
    case EnglishSpellingVariant::system:
        break;
    }
    return none;
}

} // namespace

QString EnglishSpelling::apply(const QString &text, EnglishSpellingVariant variant, SpeechLanguage language,
                               const QString &localeName)
{
    const QString code = language.rawValue();
    if (code != QLatin1String("en") && code != QLatin1String("auto"))
        return text;
    QString result = text;
    // Each rule works on the previous rule's output, so no replacement in a table may be the
    // search word of a later pair there.
    for (const SpellingRule &rule : rulesFor(variant.resolved(localeName))) {
        result = rule.pattern->replaceAllWith(result, [&rule](const QRegularExpressionMatch &match) {
            const QString matched = match.captured();
            // "Grey" becomes "Gray" while "grey" becomes "gray"; only the first character decides.
            if (matched.isEmpty() || !matched.at(0).isUpper())
                return rule.to;
            return rule.to.left(1).toUpper() + rule.to.mid(1);
        });
    }
    return result;
}
