#pragma once

#include "Common/SpeechLanguage.h"
#include "EnglishSpellingVariant.h"

#include <QLocale>
#include <QString>

// Brings English transcripts into one national spelling by a small fixed
// table of word pairs («colour» ↔ «color», «cancelled» ↔ «canceled» …).
//
// Static and pure; any thread.
class EnglishSpelling {
public:
    EnglishSpelling() = delete;

    // Only for English and automatic detection; every other language keeps
    // its spelling. Whole words only; a word that starts with a capital
    // letter gets its replacement with a capital first letter. `localeName`
    // resolves `system` (see EnglishSpellingVariant::resolved).
    static QString apply(const QString &text, EnglishSpellingVariant variant, SpeechLanguage language,
                         const QString &localeName = QLocale::system().name());
};
