#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What the transcriber needs of other subsystems, as small interfaces. The
// transcriber calls them from its transcription thread, once or twice per
// file, so implementations must be safe to call from there.
//
// Languages travel as the speech language's raw value ("auto", "en",
// "hinglish", "de", ...); output languages as their raw value ("en", "spoken", ...).

// The settings the transcriber reads for every file.
class TranscriberSettings {
public:
    virtual ~TranscriberSettings() = default;
    virtual QString selectedLanguage() const = 0;
    virtual QString automaticOutputLanguage() const = 0;
    // False when the cleanup level is "literal".
    virtual bool collapsesRepeatedPhrases() const = 0;
};

// The speech language rules.
class SpeechLanguageRules {
public:
    virtual ~SpeechLanguageRules() = default;
    // The code given to the recogniser: "auto", "hi" for Hinglish, else the code.
    virtual QString whisperLanguageCode(const QString &language) const = 0;
    // The language whose cleanup rules apply to a text (a speech language raw value).
    virtual QString formattingLanguage(const std::optional<QString> &detectedCode, const QString &selected) const = 0;
    virtual std::optional<QString> recognitionPrompt(const QStringList &vocabulary) const = 0;
};

// The personal dictionary's terms for the recognition prompt.
class RecognitionVocabularySource {
public:
    virtual ~RecognitionVocabularySource() = default;
    virtual QStringList recognitionVocabulary() const = 0;
};

// Text routines of the transcript processing subsystem.
class TranscriptTextServices {
public:
    virtual ~TranscriptTextServices() = default;
    virtual QString romanizeHinglish(const QString &text) const = 0;
    virtual QString collapseRepeatedPhrases(const QString &text) const = 0;
};
