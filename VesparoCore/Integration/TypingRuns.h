#pragma once

#include <QString>
#include <QStringList>

// Cuts a text into runs of at most `unitsPerRun` UTF-16 units for typing. A
// surrogate pair never straddles two runs: the run ends before it instead.
// An empty text gives no runs.
QStringList typingRuns(const QString &text, qsizetype unitsPerRun = 16);
