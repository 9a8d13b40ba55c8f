// The words of the other desktop system that the English table's Linux
// wording replaces; no text the app shows may hold one.
#pragma once

#include "TextProcessing/TextPattern.h"

#include <QString>

inline QString firstOtherSystemWord(const QString &text)
{
    static const TextPattern wholeWords(R"(\b(?:Mac|Macs|macOS|Option|Command|Keychain|Developer ID)\b)");
    if (const QRegularExpressionMatch match = wholeWords.firstMatch(text); match.hasMatch())
        return match.captured();
    for (const char *symbol : {"⌘", "⌥", "⌃", "⇧"}) {
        if (text.contains(QString::fromUtf8(symbol)))
            return QString::fromUtf8(symbol);
    }
    return {};
}
