#pragma once

#include "Recognition/AutomaticOutputLanguage.h"

#include <QString>

#include <optional>

// The one-line notice after a take dictated with automatic detection, such
// as "French detected. Written in French."
class AutomaticLanguageNotice {
public:
    AutomaticLanguageNotice() = delete;

    // The English name of a recogniser code's language; for codes outside
    // the speech languages the system's name, each word capitalised, or the
    // base code in upper case.
    static QString spokenName(const QString &code);

    static std::optional<QString> message(const std::optional<QString> &detectedCode,
                                          AutomaticOutputLanguage output,
                                          bool translated,
                                          const std::optional<QString> &unavailableTarget);
};
