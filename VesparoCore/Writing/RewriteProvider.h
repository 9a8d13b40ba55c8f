#pragma once

#include "Common/RawValueEnum.h"

#include <QSet>
#include <QString>

#include <array>

// A provider's prices in US dollars per one million tokens.
struct RewriteRates {
    double input = 0;
    double output = 0;

    bool operator==(const RewriteRates &) const = default;
};

// The cloud rewrite providers and the fixed facts kept about each. The
// settings store the case by its raw value.
enum class RewriteProviderCase { openai, anthropic, google, openrouter };

class RewriteProvider : public RawValueEnum<RewriteProvider, RewriteProviderCase> {
public:
    using enum RewriteProviderCase;

    constexpr RewriteProvider(RewriteProviderCase c = openai) : RawValueEnum(c) {}

    // The model used when the settings name none.
    QString suggestedModel() const;
    RewriteRates estimateRatesPerMillion() const;
    // The provider's API host: the host of every request built for it.
    QString apiHost() const;
    // The only hosts (lower case) a key for this provider may be sent to.
    QSet<QString> allowedHosts() const;
    // The provider's own published privacy policy (https).
    QString privacyPolicyURL() const;
    // "estimate, billed by <name>, not by Quilvo"
    QString billedByLabel() const;

    static constexpr const std::array<RawValueEntry<RewriteProviderCase>, 4> &entries() { return kEntries; }

private:
    static constexpr std::array<RawValueEntry<RewriteProviderCase>, 4> kEntries{{
        {RewriteProviderCase::openai, "openai", "OpenAI"},
        {RewriteProviderCase::anthropic, "anthropic", "Anthropic"},
        {RewriteProviderCase::google, "google", "Google"},
        {RewriteProviderCase::openrouter, "openrouter", "OpenRouter"},
    }};
};
