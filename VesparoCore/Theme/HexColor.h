#pragma once

#include <QColor>
#include <QLatin1String>
#include <QString>
#include <QStringView>

// The one conversion between colours stored as hex text and QColor.

// Never fails. Letters, marks and digits of any script count as text; other
// characters are trimmed from both ends only. The layout follows the number
// of user-perceived characters left: 8 is AARRGGBB, 6 RRGGBB, 3 RGB (each
// digit times 17); any other count gives the opaque system blue #0A84FF. The
// value is read as an optional "0x" and the hexadecimal digits up to the first
// other character (none read: 0).
QColor colorFromHex(QStringView text);
inline QColor colorFromHex(QLatin1String text)
{
    return colorFromHex(QStringView(QString(text)));
}

// "#RRGGBB" of the sRGB components, opacity dropped: each component times
// 255, rounded half away from zero and clamped to 0...255 (extended-range
// colours may lie outside 0...1). An invalid colour gives "#0A84FF".
QString toHex(const QColor &color);
