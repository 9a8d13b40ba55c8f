#pragma once

#include "../../VesparoCore/Coordinator/CoordinatorHarness.h"

#include "Home/FormatChooser.h"
#include "Home/HomeLivePanel.h"
#include "Home/LastTranscriptCard.h"
#include "Home/PendingRecordingsList.h"

#include "Coordinator/RewriteSession.h"
#include "Platform/InMemorySecretStore.h"
#include "Writing/LocalWritingSession.h"
#include "Writing/RewriteClient.h"
#include "Writing/RewriteKeyStore.h"
#include "Writing/RewriteTransport.h"

#include <QLabel>
#include <QPromise>

#include <memory>

// The live panel's world: the real coordinator on its doubles, a rewrite
// session with no stored key (nothing leaves the machine), and a writing
// session whose cleanups stay open until the test finishes them.
struct LivePanelRig : CoordinatorRig {
    struct Cleanup {
        QString text;
        LocalWritingStyle style;
        std::shared_ptr<QPromise<LocalWritingResult>> promise;
    };

    InMemorySecretStore secrets;
    RewriteKeyStore keys{secrets};
    RewriteClient client{RewriteTransport::shared()};
    RewriteSession rewrite{client, keys};
    QList<Cleanup> cleanups;
    LocalWritingSession writing{[this](const QString &text, LocalWritingStyle style) {
        auto promise = std::make_shared<QPromise<LocalWritingResult>>();
        promise->start();
        cleanups << Cleanup{text, style, promise};
        return promise->future();
    }};
    QStringList savedNotes;
    HomeLivePanel::SaveNote saveNote = [this](const QString &text) { savedNotes << text; };

    // Finishes cleanup `index` with "<style>: <text>".
    void finishCleanup(int index)
    {
        Cleanup &cleanup = cleanups[index];
        cleanup.promise->addResult(LocalWritingResult{cleanup.style.rawValue() + QStringLiteral(": ") + cleanup.text});
        cleanup.promise->finish();
        settle();
    }
    void finishLastCleanup() { finishCleanup(int(cleanups.size()) - 1); }

    // Toggles as the panel's button does, with the clock moved past the
    // debounce and the minimum capture.
    void pressAfter(double seconds, const std::function<void()> &press)
    {
        clock.advance(seconds);
        press();
        settle();
    }

    // A take started from the window that ends with one spoken segment.
    template <typename Press>
    void takeFromWindow(Press press, double seconds = 1.0)
    {
        pressAfter(1.0, press);
        recorder.writeSegment(Audio::tone(seconds));
        clock.advance(seconds);
        settle();
        pressAfter(0.1, press);
        runUntilFinished();
    }

    // Leaves the take pending: its only segment cannot be transcribed.
    void leavePending()
    {
        transcriber.failure = [](const QString &) {
            return std::make_exception_ptr(DictationError::transcriptionFailed(QStringLiteral("busy")));
        };
        speakAndFinish();
        transcriber.failure = [](const QString &) { return std::exception_ptr(); };
    }
};
