#pragma once

#include "Audio/AudioCuePlayer.h"
#include "Writing/LocalWritingResult.h"
#include "Writing/OptionalDeadline.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFuture>
#include <QThread>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

// Readable values in failure messages.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

template <typename T>
    requires requires(const T &t) { t.rawValue(); }
void PrintTo(const T &value, std::ostream *os)
{
    *os << value.rawValue().toStdString();
}

inline void PrintTo(const LocalWritingResult &result, std::ostream *os)
{
    *os << '"' << result.text.toStdString() << "\" by " << result.label().toStdString();
}

// Serves the event loop (the time limits are timers of this thread) until
// the future has finished; false when it has not within `timeoutMs`.
template <typename T>
bool serveUntilFinished(const QFuture<T> &future, int timeoutMs = 10000)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!future.isFinished()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// The future's outcome once it has finished (a test failure when it never does).
template <typename T>
FutureOutcome<T> settled(const QFuture<T> &future)
{
    EXPECT_TRUE(serveUntilFinished(future)) << "the future never finished";
    if (!future.isFinished())
        return {std::nullopt, std::make_exception_ptr(std::runtime_error("unfinished"))};
    return outcomeOf(future);
}

// The assistant's error a failed outcome carries, if it is one.
template <typename T>
std::optional<LocalWritingAssistantError::Case> assistantError(const FutureOutcome<T> &outcome)
{
    if (!outcome.failure)
        return std::nullopt;
    try {
        std::rethrow_exception(outcome.failure);
    } catch (const LocalWritingAssistantError &error) {
        return error.kind();
    } catch (...) {
    }
    return std::nullopt;
}

// A cue player for sessions whose sounds the test does not hear.
class SilentCuePlayer : public AudioCuePlayer {
protected:
    void playCue(SystemSoundCue, float) override {}
};
