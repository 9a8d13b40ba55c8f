#pragma once

#include "Common/CancellationToken.h"
#include "Common/DictationError.h"
#include "Common/FutureWatch.h"

#include <QFuture>
#include <QPromise>
#include <QTimer>

#include <atomic>
#include <climits>
#include <cmath>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// Calls `callback` with the outcome once `future` has ended, however it
// ended, on the thread that ended it (at once when it already has). Built on
// then(), so only for a future that ends on the calling thread (whenEnded has
// why); the on-device model's answers do.
template <typename T, typename Callback>
void whenFinished(QFuture<T> future, Callback callback)
{
    auto fired = std::make_shared<std::atomic_bool>(false);
    auto shared = std::make_shared<Callback>(std::move(callback));
    auto fire = [fired, shared](const QFuture<T> &finished) {
        if (!fired->exchange(true))
            (*shared)(outcomeOf(finished));
    };
    // A continuation taking the future runs for values and failures; a
    // cancelled future skips it and reaches the cancellation handler.
    future.then(QtFuture::Launch::Sync, [fire](QFuture<T> finished) { fire(finished); })
        .onCanceled([fire, future] { fire(future); });
}

// The future of what `handler` makes of `future`'s outcome; what the handler
// throws fails it.
template <typename R, typename T, typename Handler>
QFuture<R> afterFinished(QFuture<T> future, Handler handler)
{
    auto promise = std::make_shared<QPromise<R>>();
    promise->start();
    QFuture<R> result = promise->future();
    whenFinished(std::move(future), [promise, handler = std::move(handler)](FutureOutcome<T> outcome) mutable {
        try {
            promise->addResult(handler(std::move(outcome)));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return result;
}

// A time limit in whole milliseconds; none for an absent, zero, negative or
// not-a-number limit. Limits beyond the timer's range are clamped to it.
inline std::optional<int> deadlineMilliseconds(std::optional<double> seconds)
{
    if (!seconds || !(*seconds > 0))
        return std::nullopt;
    const double ms = std::floor(*seconds * 1000.0);
    return ms >= double(INT_MAX) ? INT_MAX : int(ms);
}

// Runs `operation` against a time limit of `seconds` (see
// deadlineMilliseconds; no limit runs it plainly). The result is the
// operation's value, or none when the limit passed first; the operation's
// failure fails it. When the limit passes, the operation's token is
// cancelled and the result waits until the operation has ended, so nothing
// of it outlives the call.
//
// The timer runs on the calling thread, which must serve an event loop (the
// main thread).
template <typename T>
QFuture<std::optional<T>> withOptionalDeadline(std::optional<double> seconds,
                                                std::function<QFuture<T>(const CancellationToken &)> operation)
{
    struct State {
        std::mutex mutex;
        bool workerEnded = false;
        bool timedOut = false;
        QPromise<std::optional<T>> promise;
    };
    auto state = std::make_shared<State>();
    state->promise.start();
    QFuture<std::optional<T>> result = state->promise.future();

    CancellationToken token;
    QFuture<T> worker;
    try {
        worker = operation(token);
    } catch (...) {
        worker = QtFuture::makeExceptionalFuture<T>(std::current_exception());
    }

    whenFinished(worker, [state](FutureOutcome<T> outcome) {
        bool timedOut = false;
        {
            std::lock_guard lock(state->mutex);
            state->workerEnded = true;
            timedOut = state->timedOut;
        }
        if (timedOut)
            state->promise.addResult(std::optional<T>());
        else if (outcome.failure)
            state->promise.setException(outcome.failure);
        else
            state->promise.addResult(std::move(outcome.value));
        state->promise.finish();
    });

    if (const std::optional<int> limit = deadlineMilliseconds(seconds)) {
        QTimer::singleShot(*limit, Qt::PreciseTimer, [state, token] {
            {
                std::lock_guard lock(state->mutex);
                if (state->workerEnded)
                    return;
                state->timedOut = true;
            }
            token.cancel();
        });
    }
    return result;
}
