#include "AutomaticOutputLanguage.h"

bool AutomaticOutputLanguage::matchesSpokenCode(const QString &code) const
{
    if (value() == spoken)
        return true;
    const QString base = SpeechLanguage::baseCode(code);
    const SpeechLanguage language = *speechLanguage();
    if (language == SpeechLanguage::hinglish)
        return base == QLatin1String("hi");
    if (language == SpeechLanguage::chinese)
        return base == QLatin1String("zh") || base == QLatin1String("cmn") || base == QLatin1String("yue");
    return base == language.rawValue();
}
