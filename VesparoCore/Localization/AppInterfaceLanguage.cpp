#include "AppInterfaceLanguage.h"

#include <QLocale>

QString AppInterfaceLanguage::effectiveLocaleCode() const
{
    if (value() != system)
        return rawValue();
    const QLocale locale = QLocale::system();
    const QString code = locale.language() == QLocale::C ? QString() : QLocale::languageToCode(locale.language());
    return effectiveLocaleCode(locale.uiLanguages(), code);
}

QString AppInterfaceLanguage::effectiveLocaleCode(const QStringList &preferredLanguages,
                                                  const QString &localeLanguageCode) const
{
    if (value() != system)
        return rawValue();
    static const char *const tableCodes[] = {"fr", "es", "de", "pt", "hi", "en"};
    for (const QString &preferred : preferredLanguages) {
        const QString lower = preferred.toLower();
        for (const char *code : tableCodes) {
            if (lower.startsWith(QLatin1String(code)))
                return QLatin1String(code);
        }
    }
    for (const char *code : {"fr", "es", "de", "pt", "hi"}) {
        if (localeLanguageCode == QLatin1String(code))
            return QLatin1String(code);
    }
    return QStringLiteral("en");
}
