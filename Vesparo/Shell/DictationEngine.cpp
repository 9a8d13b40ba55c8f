#include "DictationEngine.h"

#include "TranscriptProcessingAdapter.h"

#include "Audio/MediaPlaybackController.h"
#include "Audio/MicrophoneRecorder.h"
#include "Coordinator/DictationClock.h"
#include "Coordinator/DictationCoordinator.h"
#include "Coordinator/InputDeviceMicrophoneAccess.h"
#include "Coordinator/LocalWritingAssistance.h"
#include "Integration/SystemTextInserter.h"
#include "Platform/Insertion/LinuxInsertionPlatform.h"
#include "Recognition/BackgroundWhisperTranscriber.h"
#include "Recognition/ModelManager.h"
#include "Recognition/RecognitionVocabularyBridge.h"
#include "Recognition/TranscriptTextBridge.h"
#include "Recognition/WhisperTranscriber.h"
#include "Settings/AppSettings.h"
#include "Settings/RecognitionSettingsBridge.h"
#include "Writing/LocalWritingAssistant.h"

#include <QTimer>

namespace {

class SystemDictationEngine final : public DictationEngine {
public:
    explicit SystemDictationEngine(const Inputs &inputs)
        : m_recognitionSettings(inputs.settings),
          m_vocabulary(inputs.dictionaryStore),
          m_modelManager(m_recognitionSettings),
          m_whisper({m_recognitionSettings, m_vocabulary, m_text}, m_modelManager),
          m_transcriber(m_whisper),
          m_processing(inputs.dictionaryStore),
          m_inserter(std::make_unique<LinuxInsertionPlatform>(), &LocalWritingAssistant::context),
          m_coordinator(DictationCoordinator::Services{
              inputs.settings, m_recorder, m_transcriber, m_processing, m_inserter, inputs.history,
              inputs.appStyles, m_writing, MediaPlaybackController::shared(), m_microphone, m_clock,
              nullptr /* the shared cue player */})
    {
        // Once the event loop runs: the first take's text then does not wait
        // for the cleanup's first use (tens of milliseconds, on worker threads).
        const SpeechLanguage selected = inputs.settings.selectedLanguage();
        QTimer::singleShot(0, &m_coordinator, [this, selected] {
            m_processing.warmUp(SpeechLanguage::english);
            if (selected != SpeechLanguage::english && selected != SpeechLanguage::automatic)
                m_processing.warmUp(selected);
        });
    }

    ~SystemDictationEngine() override
    {
        // The worker is stopped before the background transcriber waits for
        // its jobs, so that wait is short.
        m_whisper.shutdown();
    }

    DictationCoordinator &coordinator() override { return m_coordinator; }

private:
    MicrophoneRecorder m_recorder;
    RecognitionSettingsBridge m_recognitionSettings;
    RecognitionVocabularyBridge m_vocabulary;
    TranscriptTextBridge m_text;
    ModelManager m_modelManager;
    WhisperTranscriber m_whisper;
    BackgroundWhisperTranscriber m_transcriber;
    // The formatter's full cleanup plugs in inside this adapter.
    TranscriptProcessingAdapter m_processing;
    SystemTextInserter m_inserter;
    LocalWritingAssistance m_writing;
    InputDeviceMicrophoneAccess m_microphone;
    SystemDictationClock m_clock;
    // Last: destroyed first, while everything it uses still exists.
    DictationCoordinator m_coordinator;
};

} // namespace

std::unique_ptr<DictationEngine> makeSystemDictationEngine(const DictationEngine::Inputs &inputs)
{
    return std::make_unique<SystemDictationEngine>(inputs);
}
