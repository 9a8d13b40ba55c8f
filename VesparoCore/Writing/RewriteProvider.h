#pragma once

#include "Settings/RawValueEnum.h"

#include <array>

// The cloud rewrite providers (owned by writing assistance; the settings store only the case).
enum class RewriteProviderCase { openai, anthropic, google, openrouter };

class RewriteProvider : public RawValueEnum<RewriteProvider, RewriteProviderCase> {
public:
    using enum RewriteProviderCase;

    constexpr RewriteProvider(RewriteProviderCase c = openai) : RawValueEnum(c) {}

    static constexpr const std::array<RawValueEntry<RewriteProviderCase>, 4> &entries() { return kEntries; }

private:
    static constexpr std::array<RawValueEntry<RewriteProviderCase>, 4> kEntries{{
        {RewriteProviderCase::openai, "openai", "openai"},
        {RewriteProviderCase::anthropic, "anthropic", "anthropic"},
        {RewriteProviderCase::google, "google", "google"},
        {RewriteProviderCase::openrouter, "openrouter", "openrouter"},
    }};
};
