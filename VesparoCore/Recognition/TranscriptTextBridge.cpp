/*
 * Forwards the transcriber's two text calls to the routines of the text processing code, passing
 * text and result through unchanged.
 */
#include "TranscriptTextBridge.h"

#include "TextProcessing/HinglishRomanizer.h"
#include "TextProcessing/TranscriptFormatter.h"

QString TranscriptTextBridge::romanizeHinglish(const QString &text) const
{
    return HinglishRomanizer::romanize(text);
}

QString TranscriptTextBridge::collapseRepeatedPhrases(const QString &text) const
{
    return TranscriptFormatter::collapseRepeatedPhrases(text);
}
