#pragma once

// The text path of a real take, end to end: a coordinator with the real
// transcript processing (cleanup, personal dictionary, spoken
// self-corrections and what they teach, lists, autocorrection), the real
// writing assistance (per-application style and its meaning check) and a
// real dictionary store; only the microphone, the recogniser and the target
// application are doubles. `take` says a text into an application and
// returns what that application received.

#include "CoordinatorHarness.h"

#include "Coordinator/LocalWritingAssistance.h"
#include "Shell/TranscriptProcessingAdapter.h"
#include "TextProcessing/PersonalDictionaryStore.h"

#include <memory>

// An application a take is written into.
struct TakeTarget {
    const char *name;
    std::optional<QString> bundleIdentifier;
    std::optional<QString> appName;
    WritingContext context;

    // No style unless the user asks for one everywhere: the text as cleaned.
    static TakeTarget generic() { return {"generic", std::nullopt, std::nullopt, WritingContext::unknown}; }
    static TakeTarget email()
    {
        return {"email", QStringLiteral("org.gnome.Evolution"), QStringLiteral("Evolution"), WritingContext::email};
    }
    static TakeTarget workChat()
    {
        return {"chat", QStringLiteral("com.slack.Slack"), QStringLiteral("Slack"), WritingContext::workMessage};
    }
    static TakeTarget personalChat()
    {
        return {"messenger", QStringLiteral("org.telegram.desktop"), QStringLiteral("Telegram"),
                WritingContext::personalMessage};
    }
    static TakeTarget notes()
    {
        return {"notes", QStringLiteral("md.obsidian"), QStringLiteral("Obsidian"), WritingContext::notes};
    }
};

inline void PrintTo(const TakeTarget &target, std::ostream *os)
{
    *os << target.name;
}

class TakeTextRig {
public:
    TakeTextRig()
        : m_settings(m_store, &m_cuePlayer)
        , m_dictionary(m_folders.path(QStringLiteral("personal-dictionary.json")))
        , m_processing(m_dictionary)
    {
        m_settings.setPauseMediaWhileRecording(false);
        m_settings.setPlayAudioCues(false);
        m_settings.setShowDeliverySense(false);
        // The machine's locale must not pick the spelling.
        m_settings.setEnglishSpelling(EnglishSpellingVariant::us);
        m_coordinator = std::make_unique<DictationCoordinator>(DictationCoordinator::Services{
            m_settings, m_recorder, m_transcriber, m_processing, m_inserter, m_history, m_appStyles, m_writing,
            m_media, m_microphone, m_clock, &m_cuePlayer});
    }
    ~TakeTextRig()
    {
        m_coordinator.reset();
        settle();
    }
    TakeTextRig(const TakeTextRig &) = delete;
    TakeTextRig &operator=(const TakeTextRig &) = delete;

    AppSettings &settings() { return m_settings; }
    PersonalDictionaryStore &dictionary() { return m_dictionary; }

    // Says `said` (as the recogniser writes it) into `target` and returns
    // the text the application received; a take that inserts nothing is a
    // test failure and returns a null string.
    QString take(const QString &said, const TakeTarget &target = TakeTarget::generic(),
                 SpeechLanguage language = SpeechLanguage::english)
    {
        m_transcriber.answer = [said, language](const QString &) {
            return TranscriptionOutput{said, language, language.rawValue()};
        };
        m_inserter.bundleIdentifier = target.bundleIdentifier;
        m_inserter.appName = target.appName;
        m_inserter.context = target.context;
        const qsizetype before = m_inserter.inserted.size();

        DictationCoordinator &c = *m_coordinator;
        c.beginDictation();
        settle();
        if (!c.isCaptureStarted()) {
            ADD_FAILURE() << "the take did not start";
            return {};
        }
        m_recorder.writeSegment(Audio::tone(1.0));
        m_clock.advance(1.0);
        settle();
        c.endDictation();
        for (int round = 0; round < 100 && c.status().kind() == DictationStatus::Kind::transcribing; ++round) {
            settle();
            m_clock.advance(0.05);
        }
        if (m_inserter.inserted.size() != before + 1) {
            ADD_FAILURE() << "nothing was inserted for \"" << said.toStdString() << "\": "
                          << testing::PrintToString(c.status());
            return {};
        }
        return m_inserter.inserted.last();
    }

private:
    IsolatedFolders m_folders;
    EventLog m_log;
    InMemoryPreferencesStore m_store;
    LoggingCuePlayer m_cuePlayer{m_log};
    AppSettings m_settings;
    PersonalDictionaryStore m_dictionary;
    TranscriptProcessingAdapter m_processing;
    LocalWritingAssistance m_writing;
    FakeRecorder m_recorder{m_log};
    FakeTranscriber m_transcriber;
    FakeInserter m_inserter;
    FakeHistory m_history;
    FakeAppStyles m_appStyles;
    FakeMedia m_media{m_log};
    FakeMicrophone m_microphone;
    ManualClock m_clock;
    std::unique_ptr<DictationCoordinator> m_coordinator;
};
