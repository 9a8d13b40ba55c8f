#pragma once

#include "TranscriberServices.h"

// The transcript processing routines the transcriber applies to recognised
// text: Hinglish romanisation and the removal of recogniser loops. Both are
// pure functions without shared state, so this needs no lock and is safe on
// the transcription thread.
class TranscriptTextBridge : public TranscriptTextServices {
public:
    QString romanizeHinglish(const QString &text) const override;
    QString collapseRepeatedPhrases(const QString &text) const override;
};
