/*
 * Tests a session that passes text and style to a cleaner, publishes the cleaned text with its
 * source and a status line, and ignores answers to requests it no longer waits for. A newer clean
 * or a clear disowns the running request. ManualCleaner holds a promise for each request, so a
 * test decides which one ends first. The event loop is run after an answer and before the checks,
 * so that the session has taken the result in.
 */
#include "Writing/LocalWritingSession.h"
#include "WritingTestSupport.h"

#include <QPromise>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Engine = LocalWritingResult::Engine;

// The texts are compared exactly, so the single-character ellipsis here and the curly apostrophe
// below matter.
const QString kCleaning = QString::fromUtf8("Cleaning privately on this computer…");
const QString kOffline = QString::fromUtf8("Cleaned privately with Quilvo’s offline formatter");
const QString kOnDevice = QStringLiteral("Cleaned privately with the on-device model on this computer");

// A cleaner whose requests the test finishes by hand.
struct ManualCleaner {
    struct Request {
        QString text;
        LocalWritingStyle style;
        // QPromise can be moved but not copied; the shared pointer keeps the request copyable for
        // the list and lets the test finish it later.
        std::shared_ptr<QPromise<LocalWritingResult>> promise;
    };
    QList<Request> requests;

    // The returned function captures this, so the ManualCleaner must outlive the session that
    // calls it and must not be moved. The tests declare it first for that reason.
    LocalWritingSession::Cleaner cleaner()
    {
        return [this](const QString &text, LocalWritingStyle style) {
            auto promise = std::make_shared<QPromise<LocalWritingResult>>();
            promise->start();
            requests.append({text, style, promise});
            return promise->future();
        };
    }

    // The index follows the order of the clean calls, starting at 0, and must belong to a request
    // already made.
    void answer(int index, const QString &text, Engine engine)
    {
        // The result goes in before finish, because a finished promise takes no more results.
        requests[index].promise->addResult(LocalWritingResult{text, engine});
        requests[index].promise->finish();
        QCoreApplication::processEvents();
    }
};

void settle()
{
    // Handling one event may post another, so the loop gets several passes.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

TEST(LocalWritingSession, StartsEmptyInTheEmailStyle)
{
    const LocalWritingSession session;
    EXPECT_EQ(session.style(), LocalWritingStyle::email);
    EXPECT_FALSE(session.isRunning());
    EXPECT_TRUE(session.cleanedText().isEmpty());
    EXPECT_TRUE(session.sourceText().isEmpty());
    EXPECT_TRUE(session.statusMessage().isEmpty());
    EXPECT_EQ(&LocalWritingSession::shared(), &LocalWritingSession::shared());
}

TEST(LocalWritingSession, OnlyTheLatestOfTwoCleansIsPublished)
{
    ManualCleaner cleaner;
    LocalWritingSession session(cleaner.cleaner());
    session.setStyle(LocalWritingStyle::notes);
    session.clean(QStringLiteral("first"));
    session.setStyle(LocalWritingStyle::plain);
    session.clean(QStringLiteral("second"));
    EXPECT_TRUE(session.isRunning());
    EXPECT_EQ(session.statusMessage(), kCleaning);
    ASSERT_EQ(cleaner.requests.size(), 2);
    // The style is taken when clean is called, so the later switch to plain does not reach the
    // first request.
    EXPECT_EQ(cleaner.requests[0].style, LocalWritingStyle::notes);
    EXPECT_EQ(cleaner.requests[1].style, LocalWritingStyle::plain);

    cleaner.answer(1, QStringLiteral("Second."), Engine::onDeviceModel);
    settle();
    EXPECT_FALSE(session.isRunning());
    EXPECT_EQ(session.cleanedText(), "Second.");
    EXPECT_EQ(session.sourceText(), "second");
    EXPECT_EQ(session.statusMessage(), kOnDevice);

    // The first request ends last and changes nothing.
    int changes = 0;
    // Connected after "Second." was published, so that change is not counted.
    QObject::connect(&session, &LocalWritingSession::cleanedTextChanged, [&] { ++changes; });
    cleaner.answer(0, QStringLiteral("First."), Engine::deterministicFallback);
    settle();
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(session.cleanedText(), "Second.");
    EXPECT_EQ(session.statusMessage(), kOnDevice);
}

TEST(LocalWritingSession, AnOlderRequestEndingFirstLeavesTheSessionBusy)
{
    ManualCleaner cleaner;
    LocalWritingSession session(cleaner.cleaner());
    session.clean(QStringLiteral("first"));
    session.clean(QStringLiteral("second"));
    cleaner.answer(0, QStringLiteral("First."), Engine::deterministicFallback);
    settle();
    // The end of the first request must not reset the running flag, which now stands for the
    // second.
    EXPECT_TRUE(session.isRunning());
    EXPECT_TRUE(session.cleanedText().isEmpty());
    cleaner.answer(1, QStringLiteral("Second."), Engine::deterministicFallback);
    settle();
    EXPECT_FALSE(session.isRunning());
    EXPECT_EQ(session.statusMessage(), kOffline);
}

TEST(LocalWritingSession, ClearDisownsTheRunningClean)
{
    ManualCleaner cleaner;
    LocalWritingSession session(cleaner.cleaner());
    session.clean(QStringLiteral("kept before"));
    cleaner.answer(0, QStringLiteral("Kept before."), Engine::deterministicFallback);
    settle();
    session.clean(QStringLiteral("text"));
    // Connected once the second clean is running, so its start is not counted and the single
    // change comes from clear.
    int runningChanges = 0;
    QObject::connect(&session, &LocalWritingSession::isRunningChanged, [&] { ++runningChanges; });
    session.clear();
    EXPECT_EQ(runningChanges, 1);
    EXPECT_FALSE(session.isRunning());
    EXPECT_TRUE(session.cleanedText().isEmpty());
    EXPECT_TRUE(session.sourceText().isEmpty());
    EXPECT_TRUE(session.statusMessage().isEmpty());
    EXPECT_EQ(session.style(), LocalWritingStyle::email);

    // Index 1 is the request that clear disowned; index 0 was answered earlier. The late answer
    // must not fill the emptied session again.
    cleaner.answer(1, QStringLiteral("Text."), Engine::deterministicFallback);
    settle();
    EXPECT_FALSE(session.isRunning());
    EXPECT_TRUE(session.cleanedText().isEmpty());
    EXPECT_TRUE(session.statusMessage().isEmpty());
}

TEST(LocalWritingSession, TheDefaultCleanerFormatsOfflineAndReportsABlankText)
{
    LocalWritingSession session;
    session.clean(QStringLiteral("thanks"));
    settle();
    EXPECT_EQ(session.cleanedText(), "Thanks.");
    EXPECT_EQ(session.sourceText(), "thanks");
    EXPECT_EQ(session.statusMessage(), kOffline);

    session.clean(QStringLiteral("  \n "));
    settle();
    EXPECT_FALSE(session.isRunning());
    // Blank input also wipes the earlier result, so "Thanks." does not remain beside the error
    // message.
    EXPECT_TRUE(session.cleanedText().isEmpty());
    EXPECT_TRUE(session.sourceText().isEmpty());
    EXPECT_EQ(session.statusMessage(), "There is no transcript to clean.");
}

} // namespace
