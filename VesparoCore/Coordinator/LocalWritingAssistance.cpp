/*
 * Passes the coordinator's writing calls to LocalWritingAssistant; the two model-backed ones
 * return futures whose results are cut down to what the caller needs.
 */
#include "LocalWritingAssistance.h"

#include "Writing/LocalWritingAssistant.h"

QString LocalWritingAssistance::deterministicClean(const QString &text, LocalWritingStyle style)
{
    return LocalWritingAssistant::deterministicClean(text, style);
}

QStringList LocalWritingAssistance::protectedTokens(const QString &text, const QString &pattern)
{
    return LocalWritingAssistant::protectedTokens(text, pattern);
}

QFuture<SpokenEditOutcome> LocalWritingAssistance::applySpokenEdit(const QString &command, const QString &selection)
{
    // Sync runs the lambda on whichever thread finishes the future, or here if it already has, so
    // it uses only the result, not this object.
    return LocalWritingAssistant::applySpokenEdit(command, selection, m_model)
        .then(QtFuture::Launch::Sync, [](const LocalWritingAssistant::SpokenEditResult &result) {
            return SpokenEditOutcome{result.text, result.unavailable};
        });
}

QFuture<QString> LocalWritingAssistance::translate(const QString &text, SpeechLanguage target)
{
    // A failed future skips the lambda and hands its exception on to the caller.
    return LocalWritingAssistant::translate(text, target, m_model)
        .then(QtFuture::Launch::Sync, [](const LocalWritingResult &result) { return result.text; });
}
