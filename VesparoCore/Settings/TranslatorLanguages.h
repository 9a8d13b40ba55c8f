#pragma once

#include "Common/SpeechLanguage.h"

#include <QList>

// The languages a translator take may write, in cycling order.
class TranslatorLanguages {
public:
    TranslatorLanguages() = delete;

    static const QList<SpeechLanguage> &writable();
    static bool isWritable(SpeechLanguage language) { return writable().contains(language); }
    // The language itself when writable, English otherwise.
    static SpeechLanguage normalized(SpeechLanguage language)
    {
        return isWritable(language) ? language : SpeechLanguage(SpeechLanguage::english);
    }
};
