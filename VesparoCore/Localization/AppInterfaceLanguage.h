#pragma once

#include "Common/RawValueEnum.h"

#include <QStringList>

#include <array>

// The language of the application's own texts. `system` follows the user's
// preferred languages; the others name a text table.
enum class AppInterfaceLanguageCase { system, english, french, spanish, german, portuguese, hindi, hinglish };

class AppInterfaceLanguage : public RawValueEnum<AppInterfaceLanguage, AppInterfaceLanguageCase> {
public:
    using enum AppInterfaceLanguageCase;

    constexpr AppInterfaceLanguage(AppInterfaceLanguageCase c = system) : RawValueEnum(c) {}

    // The text table to use: the raw value, or for `system` the first
    // preferred language of the user that has a table.
    QString effectiveLocaleCode() const;
    // The same with the preferred languages and the current locale's
    // language code given (empty when the locale has none).
    QString effectiveLocaleCode(const QStringList &preferredLanguages, const QString &localeLanguageCode) const;

    static constexpr const std::array<RawValueEntry<AppInterfaceLanguageCase>, 8> &entries() { return kEntries; }

private:
    using C = AppInterfaceLanguageCase;
    static constexpr std::array<RawValueEntry<AppInterfaceLanguageCase>, 8> kEntries{{
        {C::system, "system", "System Default"},
        {C::english, "en", "English"},
        {C::french, "fr", "Français"},
        {C::spanish, "es", "Español"},
        {C::german, "de", "Deutsch"},
        {C::portuguese, "pt", "Português"},
        {C::hindi, "hi", "हिन्दी"},
        {C::hinglish, "hinglish", "Hinglish"},
    }};
};
