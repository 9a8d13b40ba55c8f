#pragma once

#include "Common/RawValueEnum.h"

#include <QLocale>
#include <QString>
#include <QStringList>

#include <array>

// Which English spelling the cleanup uses (owned by transcript processing).
enum class EnglishSpellingVariantCase { system, us, uk, canada };

class EnglishSpellingVariant : public RawValueEnum<EnglishSpellingVariant, EnglishSpellingVariantCase> {
public:
    using enum EnglishSpellingVariantCase;

    constexpr EnglishSpellingVariant(EnglishSpellingVariantCase c = system) : RawValueEnum(c) {}

    // The label of the preference pane's picker.
    QString displayName() const;

    // The spelling to write: `system` becomes `uk` for a British, Australian,
    // New Zealand or Irish locale, `canada` for a Canadian one and `us` for
    // every other (including "C" and "POSIX"); the others are themselves.
    EnglishSpellingVariant resolved(const QString &localeName = QLocale::system().name()) const;

    // The spell-checker dictionaries of this spelling, best first: for
    // `system` in an English locale the locale's own ("en_AU"), then the
    // resolved spelling's ("en_GB" for `uk`, "en_CA" for `canada`, "en_US"
    // for `us`).
    QStringList dictionaryLanguages(const QString &localeName = QLocale::system().name()) const;

    static constexpr const std::array<RawValueEntry<EnglishSpellingVariantCase>, 4> &entries() { return kEntries; }

private:
    static constexpr std::array<RawValueEntry<EnglishSpellingVariantCase>, 4> kEntries{{
        {EnglishSpellingVariantCase::system, "system", "Match this Mac"},
        {EnglishSpellingVariantCase::us, "us", "United States"},
        {EnglishSpellingVariantCase::uk, "uk", "United Kingdom"},
        {EnglishSpellingVariantCase::canada, "canada", "Canada"},
    }};
};
