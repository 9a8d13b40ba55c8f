#pragma once

#include "AutomaticOutputLanguage.h"
#include "Common/SpeechLanguage.h"
#include "TextProcessing/TranscriptCleanupLevel.h"

#include <QString>
#include <QStringList>

// What the transcriber needs of other subsystems, as small interfaces. The
// transcriber calls them from its transcription thread, once or twice per
// file, so implementations must be safe to call from there.

// The settings the transcriber reads for every file
// (RecognitionSettingsBridge serves them from AppSettings).
class TranscriberSettings {
public:
    virtual ~TranscriberSettings() = default;
    virtual SpeechLanguage selectedLanguage() const = 0;
    virtual AutomaticOutputLanguage automaticOutputLanguage() const = 0;
    virtual TranscriptCleanupLevel cleanupLevel() const = 0;
};

// The personal dictionary's terms for the recognition prompt
// (RecognitionVocabularyBridge serves them from PersonalDictionaryStore).
class RecognitionVocabularySource {
public:
    virtual ~RecognitionVocabularySource() = default;
    virtual QStringList recognitionVocabulary() const = 0;
};

// Text routines of the transcript processing subsystem
// (TranscriptTextBridge serves them from HinglishRomanizer and TranscriptFormatter).
class TranscriptTextServices {
public:
    virtual ~TranscriptTextServices() = default;
    virtual QString romanizeHinglish(const QString &text) const = 0;
    virtual QString collapseRepeatedPhrases(const QString &text) const = 0;
};
