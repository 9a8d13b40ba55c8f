#pragma once

#include <QString>
#include <QTimeZone>

#include <string>

// Readable texts in failure messages.
inline std::string str(const QString &text)
{
    return text.toStdString();
}

// A zone with daylight saving, so calendar days are not all 24 hours long.
inline const QTimeZone kBerlin("Europe/Berlin");
