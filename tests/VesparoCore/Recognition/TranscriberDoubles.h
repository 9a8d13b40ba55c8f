#pragma once

#include "Recognition/TranscriberServices.h"

// Plain values standing in for the settings, the dictionary and the text routines.
struct TranscriberServiceDoubles : TranscriberSettings, RecognitionVocabularySource, TranscriptTextServices {
    SpeechLanguage language = SpeechLanguage::english;
    AutomaticOutputLanguage outputLanguage = AutomaticOutputLanguage::english;
    TranscriptCleanupLevel cleanup = TranscriptCleanupLevel::balanced;
    QStringList vocabulary{QStringLiteral("Orvane")};

    SpeechLanguage selectedLanguage() const override { return language; }
    AutomaticOutputLanguage automaticOutputLanguage() const override { return outputLanguage; }
    TranscriptCleanupLevel cleanupLevel() const override { return cleanup; }
    QStringList recognitionVocabulary() const override { return vocabulary; }
    QString romanizeHinglish(const QString &text) const override
    {
        return QString(text).replace(QStringLiteral("नमस्ते"), QStringLiteral("namaste"));
    }
    // Only squeezes spaces, so tests can tell whether collapsing ran.
    QString collapseRepeatedPhrases(const QString &text) const override { return text.simplified(); }
};
