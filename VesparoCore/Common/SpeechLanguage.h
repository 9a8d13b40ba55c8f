#pragma once

#include "Common/RawValueEnum.h"

#include <QStringList>

#include <array>
#include <optional>

// The language the user dictates in, with automatic detection and Hinglish
// (Hindi written in Latin letters). The raw value is the stored code.
enum class SpeechLanguageCase {
    automatic, english, french, spanish, german, portuguese, italian, dutch, polish, ukrainian,
    turkish, russian, arabic, chinese, japanese, korean, vietnamese, thai, indonesian, hindi,
    hinglish, marathi, bengali, tamil, telugu, gujarati, punjabi, urdu
};

class SpeechLanguage : public RawValueEnum<SpeechLanguage, SpeechLanguageCase> {
public:
    using enum SpeechLanguageCase;

    struct Entry {
        SpeechLanguageCase value;
        const char *rawValue;
        const char *displayName; // the language's own name
        const char *whisperCode;
        const char *englishName; // used in notices; none for automatic and Hinglish
    };

    constexpr SpeechLanguage(SpeechLanguageCase c = english) : RawValueEnum(c) {}

    // The code handed to the recogniser: "auto", "hi" for Hinglish, else the raw value.
    QString whisperLanguageCode() const { return QLatin1String(entry().whisperCode); }
    std::optional<QString> englishName() const;

    // A recogniser code reduced to its base: lower-cased, the first piece
    // before "-" (empty pieces dropped); the whole code when no piece is left.
    static QString baseCode(const QString &code);
    // The language named by a base code, counting "cmn" and "yue" as Chinese.
    // Never automatic or Hinglish.
    static std::optional<SpeechLanguage> fromBaseCode(const QString &base);

    // The language whose cleanup rules apply to a transcript.
    static SpeechLanguage formattingLanguage(const std::optional<QString> &detectedCode, SpeechLanguage selected);

    static const QStringList &builtInRecognitionTerms();
    // The built-in terms and the vocabulary, cleaned and without repeats,
    // joined by ", "; nothing when no term is left.
    static std::optional<QString> recognitionPrompt(const QStringList &vocabulary);

    static constexpr const std::array<Entry, 28> &entries() { return kEntries; }

private:
    using C = SpeechLanguageCase;
    static constexpr std::array<Entry, 28> kEntries{{
        {C::automatic, "auto", "Automatic", "auto", nullptr},
        {C::english, "en", "English", "en", "English"},
        {C::french, "fr", "Français", "fr", "French"},
        {C::spanish, "es", "Español", "es", "Spanish"},
        {C::german, "de", "Deutsch", "de", "German"},
        {C::portuguese, "pt", "Português", "pt", "Portuguese"},
        {C::italian, "it", "Italiano", "it", "Italian"},
        {C::dutch, "nl", "Nederlands", "nl", "Dutch"},
        {C::polish, "pl", "Polski", "pl", "Polish"},
        {C::ukrainian, "uk", "Українська", "uk", "Ukrainian"},
        {C::turkish, "tr", "Türkçe", "tr", "Turkish"},
        {C::russian, "ru", "Русский", "ru", "Russian"},
        {C::arabic, "ar", "العربية", "ar", "Arabic"},
        {C::chinese, "zh", "中文", "zh", "Chinese"},
        {C::japanese, "ja", "日本語", "ja", "Japanese"},
        {C::korean, "ko", "한국어", "ko", "Korean"},
        {C::vietnamese, "vi", "Tiếng Việt", "vi", "Vietnamese"},
        {C::thai, "th", "ไทย", "th", "Thai"},
        {C::indonesian, "id", "Bahasa Indonesia", "id", "Indonesian"},
        {C::hindi, "hi", "हिन्दी", "hi", "Hindi"},
        {C::hinglish, "hinglish", "Hinglish", "hi", nullptr},
        {C::marathi, "mr", "मराठी", "mr", "Marathi"},
        {C::bengali, "bn", "বাংলা", "bn", "Bengali"},
        {C::tamil, "ta", "தமிழ்", "ta", "Tamil"},
        {C::telugu, "te", "తెలుగు", "te", "Telugu"},
        {C::gujarati, "gu", "ગુજરાતી", "gu", "Gujarati"},
        {C::punjabi, "pa", "ਪੰਜਾਬੀ", "pa", "Punjabi"},
        {C::urdu, "ur", "اردو", "ur", "Urdu"},
    }};
};
