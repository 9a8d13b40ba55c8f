#pragma once

#include "CoordinatorDoubles.h"

#include "Audio/RecordingArchive.h"
#include "Common/BackgroundWork.h"
#include "Coordinator/DictationCoordinator.h"
#include "IsolatedFolders.h"
#include "Platform/AppPaths.h"
#include "Platform/InMemoryPreferencesStore.h"
#include "Settings/AppSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

inline void PrintTo(const DictationStatus &status, std::ostream *os)
{
    static const char *names[] = {"ready", "recording", "transcribing", "completed", "failed"};
    *os << names[int(status.kind())];
    if (status.isFailed())
        *os << "(" << status.message().toStdString() << ")";
}

template <typename T>
    requires requires(const T &t) { t.rawValue(); }
void PrintTo(const T &value, std::ostream *os)
{
    *os << value.rawValue().toStdString();
}

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

// Runs the main thread's queued work, and the background work it waits
// for (file checks on the thread pool), until nothing is left to do.
inline void settle()
{
    for (int round = 0; round < 40; ++round) {
        BackgroundWork::pool().waitForDone(5000);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A coordinator on doubles, in private folders, with media silencing and
// cues off unless a test turns them on. Made on first use.
struct CoordinatorRig {
    IsolatedFolders folders;
    EventLog log;
    InMemoryPreferencesStore store;
    LoggingCuePlayer cuePlayer{log};
    std::unique_ptr<AppSettings> settingsObject;
    FakeRecorder recorder{log};
    FakeTranscriber transcriber;
    FakeProcessing processing;
    FakeInserter inserter;
    FakeHistory history;
    FakeAppStyles appStyles;
    FakeWriting writing;
    FakeMedia media{log};
    FakeMicrophone microphone;
    ManualClock clock;
    std::unique_ptr<DictationCoordinator> coordinator;

    CoordinatorRig()
    {
        settingsObject = std::make_unique<AppSettings>(store, &cuePlayer);
        settings().setPauseMediaWhileRecording(false);
        settings().setPlayAudioCues(false);
        settings().setShowDeliverySense(false);
    }
    ~CoordinatorRig()
    {
        coordinator.reset();
        settle();
    }

    AppSettings &settings() { return *settingsObject; }

    // The recogniser the coordinator is made with; the double unless set.
    DictationTranscriber *recogniser = nullptr;

    DictationCoordinator &make()
    {
        DictationTranscriber &used = recogniser ? *recogniser : transcriber;
        coordinator = std::make_unique<DictationCoordinator>(DictationCoordinator::Services{
            settings(), recorder, used, processing, inserter, history, appStyles, writing, media, microphone,
            clock, &cuePlayer});
        return *coordinator;
    }
    DictationCoordinator &c() { return coordinator ? *coordinator : make(); }

    QString pendingFolder() const { return AppPaths::pendingRecordingsDirectory(); }
    QStringList sessionFolders() const
    {
        return QDir(pendingFolder()).entryList({QStringLiteral("session-*")}, QDir::Dirs);
    }
    QString sessionFolder() const
    {
        return recorder.journal ? recorder.journal->sessionDirectory() : QString();
    }

    // Begins a dictate take and lets its capture start.
    void startListening()
    {
        c().beginDictation();
        settle();
        ASSERT_TRUE(c().isCaptureStarted());
    }
    // Runs queued work, moving the clock on while the take finishes (its
    // finalisation polls the segment worker every 50 ms).
    void runUntilFinished()
    {
        for (int round = 0; round < 100; ++round) {
            settle();
            if (c().status().kind() != DictationStatus::Kind::transcribing)
                return;
            clock.advance(0.05);
        }
    }
    // Ends the take and lets it finish.
    void finish()
    {
        c().endDictation();
        runUntilFinished();
    }
    // A take with one spoken segment, delivered.
    void speakAndFinish(double seconds = 1.0)
    {
        startListening();
        recorder.writeSegment(Audio::tone(seconds));
        clock.advance(seconds);
        settle();
        finish();
    }
};

class CoordinatorTest : public ::testing::Test, public CoordinatorRig {};
