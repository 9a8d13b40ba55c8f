#pragma once

#include "Settings/RawValueEnum.h"

#include <array>

// Which English spelling the cleanup uses (owned by transcript processing).
enum class EnglishSpellingVariantCase { system, us, uk, canada };

class EnglishSpellingVariant : public RawValueEnum<EnglishSpellingVariant, EnglishSpellingVariantCase> {
public:
    using enum EnglishSpellingVariantCase;

    constexpr EnglishSpellingVariant(EnglishSpellingVariantCase c = system) : RawValueEnum(c) {}

    static constexpr const std::array<RawValueEntry<EnglishSpellingVariantCase>, 4> &entries() { return kEntries; }

private:
    static constexpr std::array<RawValueEntry<EnglishSpellingVariantCase>, 4> kEntries{{
        {EnglishSpellingVariantCase::system, "system", "system"},
        {EnglishSpellingVariantCase::us, "us", "us"},
        {EnglishSpellingVariantCase::uk, "uk", "uk"},
        {EnglishSpellingVariantCase::canada, "canada", "canada"},
    }};
};
