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
    const QString name = localeName.toLower();
    for (const char *territory : {"_gb", "_au", "_nz", "_ie"}) {
        if (name.contains(QLatin1String(territory)))
            return uk;
    }
    if (name.contains(QLatin1String("_ca")))
        return canada;
    return us;
}
