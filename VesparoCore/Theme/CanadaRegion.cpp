/*
 * Decides whether a locale or a list of language tags points to Canada. The overload without
 * arguments gathers the system locale and the preferred languages and hands them to the one with
 * arguments, which holds all the rules and can be tried with made-up values. One matching sign is
 * enough.
 */
#include "CanadaRegion.h"

#include <QByteArray>

namespace {

bool tagPointsToCanada(QStringView tag)
{
    // "fr_CA.UTF-8" and "en_CA@euro" name the same place as "fr_CA".
    for (qsizetype i = 0; i < tag.size(); ++i) {
        if (tag[i] == u'.' || tag[i] == u'@') {
            tag = tag.left(i);
            break;
        }
    }
    QString normalized = tag.toString();
    normalized.replace(u'-', u'_');
    normalized = normalized.toUpper();
    // The leading underscore matters: «fr-ca» becomes «FR_CA» and matches, while «ca_ES» becomes
    // «CA_ES» and does not. The second test catches tags with a further part, such as
    // «en_CA_POSIX».
    return normalized.endsWith(QLatin1String("_CA")) || normalized.contains(QLatin1String("_CA_"));
}

} // namespace

RegionLocale RegionLocale::from(const QLocale &locale)
{
    RegionLocale result;
    // Without a territory the code stays empty, which never equals «CA».
    if (locale.territory() != QLocale::AnyTerritory)
        result.regionCode = QLocale::territoryToCode(locale.territory());
    result.currencyCode = locale.currencySymbol(QLocale::CurrencyIsoCode);
    result.identifier = locale.name();
    return result;
}

bool isCanadaRegion(const RegionLocale &locale, const QStringList &preferredLanguages)
{
    if (locale.regionCode.toUpper() == QLatin1String("CA"))
        return true;
    if (locale.currencyCode.toUpper() == QLatin1String("CAD"))
        return true;
    if (tagPointsToCanada(locale.identifier))
        return true;
    for (const QString &language : preferredLanguages) {
        if (tagPointsToCanada(language))
            return true;
    }
    return false;
}

QStringList systemPreferredLanguages()
{
    // An unset variable gives an empty list, leaving just the system's languages.
    QStringList languages = qEnvironmentVariable("LANGUAGE").split(u':', Qt::SkipEmptyParts);
    languages += QLocale::system().uiLanguages();
    return languages;
}

bool isCanadaRegion()
{
    return isCanadaRegion(RegionLocale::from(QLocale::system()), systemPreferredLanguages());
}
