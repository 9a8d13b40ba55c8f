#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFuture>
#include <QThread>

#include <gtest/gtest.h>

// Runs the event loop (deferred deletes included) until `done()` holds or `timeoutMs` passed; whether it held.
template <typename Predicate>
bool waitUntil(Predicate done, int timeoutMs = 5000)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Objects given to deleteLater() outside any event loop go here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
    return true;
}

// Runs the event loop until the future has finished (its continuations are
// delivered through the event loop of this thread).
template <typename T>
bool waitForFuture(const QFuture<T> &future, int timeoutMs = 10000)
{
    return waitUntil([&] { return future.isFinished(); }, timeoutMs);
}

// A test that needs a daemon which could not be started: skipped with the
// reason, but failed on the continuous-integration machine, where every
// daemon must be available.
#define QUILVO_SKIP_OR_FAIL(reason)                                                                                  \
    do {                                                                                                             \
        if (qgetenv("CI") == "true")                                                                                 \
            FAIL() << (reason);                                                                                      \
        else                                                                                                         \
            GTEST_SKIP() << (reason);                                                                                \
    } while (false)
