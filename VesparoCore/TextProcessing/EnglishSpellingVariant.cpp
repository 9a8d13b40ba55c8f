/*
 * Turns a spelling preference and a locale name into a concrete spelling and into the dictionaries
 * to try for it. The dictionary list builds on the resolved spelling, so both follow the same
 * territory rules.
 */
#include "EnglishSpellingVariant.h"

#include "Localization/LocalizedStrings.h"

QString EnglishSpellingVariant::displayName() const
{
    return LocalizedStrings::linuxWording(RawValueEnum::displayName());
}

EnglishSpellingVariant EnglishSpellingVariant::resolved(const QString &localeName) const
{
    if (value() != system)
        return *this;
    // Lower case lets "en_GB.UTF-8" match "_gb"; the language part is not looked at, so "fr_CA"
    // gives canada.
    const QString name = localeName.toLower();
    for (const char *territory : {"_gb", "_au", "_nz", "_ie"}) {
        if (name.contains(QLatin1String(territory)))
            return uk;
    }
    if (name.contains(QLatin1String("_ca")))
        return canada;
    return us;
}

QStringList EnglishSpellingVariant::dictionaryLanguages(const QString &localeName) const
{
    QStringList languages;
    if (value() == system) {
        // "en_AU.UTF-8" and "en_AU@euro" name the same dictionary.
        const QString tag = localeName.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
        if (tag.startsWith(QLatin1String("en_")))
            languages.append(tag);
    }
    QString own;
    switch (resolved(localeName).value()) {
    case uk:
        own = QStringLiteral("en_GB");
        break;
    case canada:
        own = QStringLiteral("en_CA");
        break;
    case us:
    case system:
        own = QStringLiteral("en_US");
        break;
    }
    // For system, "en_AU" yields en_AU then en_GB, while "en_GB" yields a single entry.
    if (!languages.contains(own))
        languages.append(own);
    return languages;
}
