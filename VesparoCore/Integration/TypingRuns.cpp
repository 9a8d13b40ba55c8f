#include "Integration/TypingRuns.h"

QStringList typingRuns(const QString &text, qsizetype unitsPerRun)
{
    QStringList runs;
    if (unitsPerRun < 2)
        unitsPerRun = 2; // room for one surrogate pair
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = qMin(start + unitsPerRun, text.size());
        // Ending between a high and a low surrogate would split a code point.
        if (end < text.size() && text.at(end - 1).isHighSurrogate() && text.at(end).isLowSurrogate())
            --end;
        runs.append(text.mid(start, end - start));
        start = end;
    }
    return runs;
}
