#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

// What the region test reads of a locale.
struct RegionLocale {
    QString regionCode;   // "CA"; empty when the locale names no region
    QString currencyCode; // "CAD"; empty when unknown
    QString identifier;   // "en_CA"

    static RegionLocale from(const QLocale &locale);
};

// Whether the locale or one of the preferred languages points to Canada: the
// region is CA, the currency CAD, or a tag (the identifier, then each
// language in order) ends in "_CA" or holds "_CA_" once "-" reads "_" and
// any ".encoding" or "@modifier" is dropped. A bare "ca" is Catalan. Reads
// only its arguments; any thread.
bool isCanadaRegion(const RegionLocale &locale, const QStringList &preferredLanguages);

// The desktop's preferred languages: the colon-separated LANGUAGE list, then
// the system locale's interface languages.
QStringList systemPreferredLanguages();

// The test for this session's locale and languages, read at the call.
bool isCanadaRegion();
