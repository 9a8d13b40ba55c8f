/*
 * Converts a dictionary entry's origin to its stored string and back, so that whatever the first
 * function writes the second reads as the same origin.
 */
#include "DictionaryOrigin.h"

QString dictionaryOriginRawValue(DictionaryOrigin origin)
{
    return origin == DictionaryOrigin::automatic ? QStringLiteral("auto") : QStringLiteral("manual");
}

std::optional<DictionaryOrigin> dictionaryOriginFromRawValue(const QString &rawValue)
{
    if (rawValue == QLatin1String("manual"))
        return DictionaryOrigin::manual;
    if (rawValue == QLatin1String("auto"))
        return DictionaryOrigin::automatic;
    return std::nullopt;
}
