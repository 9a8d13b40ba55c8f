#pragma once

#include "Common/RawValueEnum.h"
#include "Common/SpeechLanguage.h"

#include <array>
#include <optional>

// How a take dictated with automatic detection is written: in English, in
// the spoken language, or in one fixed language.
enum class AutomaticOutputLanguageCase {
    english, spoken, french, spanish, german, portuguese, italian, dutch, polish, ukrainian,
    turkish, russian, arabic, chinese, japanese, korean, vietnamese, thai, indonesian, hindi,
    hinglish, marathi, bengali, tamil, telugu, gujarati, punjabi, urdu
};

class AutomaticOutputLanguage : public RawValueEnum<AutomaticOutputLanguage, AutomaticOutputLanguageCase> {
public:
    using enum AutomaticOutputLanguageCase;

    struct Entry {
        AutomaticOutputLanguageCase value;
        std::optional<SpeechLanguageCase> language;
        const char *rawValue;
        const char *displayName;
    };

    constexpr AutomaticOutputLanguage(AutomaticOutputLanguageCase c = english) : RawValueEnum(c) {}

    // The language of the same name; none for `spoken`.
    std::optional<SpeechLanguage> speechLanguage() const
    {
        if (!entry().language)
            return std::nullopt;
        return SpeechLanguage(*entry().language);
    }
    // Shown after "Writing " on the recording overlay.
    QString writingLabel() const
    {
        return value() == spoken ? QStringLiteral("the spoken language") : displayName();
    }
    // Whether a detected code already is this output language.
    bool matchesSpokenCode(const QString &code) const;

    static constexpr const std::array<Entry, 28> &entries() { return kEntries; }

private:
    static constexpr std::array<Entry, 28> kEntries = [] {
        std::array<Entry, 28> entries{};
        entries[0] = {AutomaticOutputLanguageCase::english, SpeechLanguageCase::english, "en", "English"};
        entries[1] = {AutomaticOutputLanguageCase::spoken, std::nullopt, "spoken", "Keep the spoken language"};
        // The others follow the speech languages from French to Urdu.
        for (std::size_t i = 2; i < entries.size(); ++i) {
            const auto &language = SpeechLanguage::entries()[i];
            entries[i] = {AutomaticOutputLanguageCase(i), language.value, language.rawValue, language.displayName};
        }
        return entries;
    }();
};
