/*
 * Answers questions about a provider from one constant table, looked up by the provider's enum
 * value.
 */
#include "Writing/RewriteProvider.h"

namespace {

struct ProviderFacts {
    const char *suggestedModel;
    RewriteRates rates;
    const char *apiHost;
    const char *privacyPolicy;
};

const ProviderFacts &facts(RewriteProviderCase provider)
{
    // Rows stand in the order of RewriteProviderCase, since the cast value is the index: google is
    // 2 and gets the third row. A new case needs its row at the same position, or the lookup gives
    // another provider's facts or runs past the end.
    static constexpr ProviderFacts table[] = {
        {"gpt-4o-mini", {0.15, 0.6}, "api.openai.com", "https://openai.com/policies/privacy-policy/"},
        {"claude-3-5-haiku-latest", {0.8, 4.0}, "api.anthropic.com", "https://www.anthropic.com/legal/privacy"},
        {"gemini-2.0-flash", {0.1, 0.4}, "generativelanguage.googleapis.com", "https://policies.google.com/privacy"},
        {"openai/gpt-4o-mini", {0.15, 0.6}, "openrouter.ai", "https://openrouter.ai/privacy"},
    };
    return table[static_cast<std::size_t>(provider)];
}

} // namespace

QString RewriteProvider::suggestedModel() const
{
    return QLatin1String(facts(value()).suggestedModel);
}

RewriteRates RewriteProvider::estimateRatesPerMillion() const
{
    return facts(value()).rates;
}

QString RewriteProvider::apiHost() const
{
    return QLatin1String(facts(value()).apiHost);
}

QSet<QString> RewriteProvider::allowedHosts() const
{
    // Built from apiHost(), so the two cannot differ.
    return {apiHost()};
}

QString RewriteProvider::privacyPolicyURL() const
{
    return QLatin1String(facts(value()).privacyPolicy);
}

QString RewriteProvider::billedByLabel() const
{
    return QStringLiteral("estimate, billed by ") + displayName() + QStringLiteral(", not by Quilvo");
}
