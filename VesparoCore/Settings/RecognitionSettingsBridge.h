#pragma once

#include "Recognition/SpeechModelSelection.h"
#include "Recognition/TranscriberServices.h"

#include <QObject>

#include <mutex>

class AppSettings;

// Serves the settings that recognition reads from AppSettings. AppSettings
// lives on the main thread; this keeps a copy of the four values, refreshed
// by its change signals, so the transcription thread can read them safely.
// Changing the model goes through AppSettings (main thread only).
class RecognitionSettingsBridge : public QObject, public TranscriberSettings, public SpeechModelSelection {
    Q_OBJECT
public:
    explicit RecognitionSettingsBridge(AppSettings &settings, QObject *parent = nullptr);

    SpeechLanguage selectedLanguage() const override;
    AutomaticOutputLanguage automaticOutputLanguage() const override;
    TranscriptCleanupLevel cleanupLevel() const override;
    SpeechModel selectedModel() const override;
    void setSelectedModel(SpeechModel model) override;

private:
    void refresh();

    AppSettings &m_settings;
    mutable std::mutex m_lock;
    SpeechLanguage m_language;
    AutomaticOutputLanguage m_outputLanguage;
    TranscriptCleanupLevel m_cleanupLevel;
    SpeechModel m_model;
};
