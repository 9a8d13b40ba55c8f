#pragma once

#include "Common/DictationError.h"

#include <QException>
#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPromise>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

// How a future ended: its value, or the failure it ended with. A future
// cancelled without a value ended with CancellationError.
template <typename T>
struct FutureOutcome {
    std::optional<T> value;
    std::exception_ptr failure;
};

// Waits for `future` if it has not ended yet.
template <typename T>
FutureOutcome<T> outcomeOf(QFuture<T> future)
{
    FutureOutcome<T> outcome;
    try {
        try {
            future.waitForFinished();
            if (future.resultCount() == 0)
                throw CancellationError();
            outcome.value = future.result();
        } catch (const QUnhandledException &wrapped) {
            if (wrapped.exception())
                std::rethrow_exception(wrapped.exception());
            throw;
        }
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    return outcome;
}

// Calls `handler` with the outcome of `future` once it has ended, however it
// ended, on `context`'s thread from its event loop (never within this call);
// not at all once `context` is gone. Call it on `context`'s thread.
//
// QFuture::then() is not safe for a future that another thread ends: when
// the end comes while the continuation is being attached, Qt 6.4 runs the
// continuation twice and the second run crashes. A watcher has no such race.
template <typename T, typename Handler>
void whenEnded(const QFuture<T> &future, QObject *context, Handler handler)
{
    auto *watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
                     [watcher, handler = std::move(handler)]() mutable {
                         watcher->deleteLater();
                         handler(outcomeOf(watcher->future()));
                     });
    watcher->setFuture(future);
}

// The future of what `map` makes of `future`'s value, worked out on
// `context`'s thread as whenEnded does. A failure, or an end without a
// value (CancellationError), fails it unmapped; so does what `map` throws.
// It ends cancelled if `context` goes first.
template <typename T, typename Map>
auto mappedOn(const QFuture<T> &future, QObject *context, Map map) -> QFuture<std::invoke_result_t<Map, const T &>>
{
    using R = std::invoke_result_t<Map, const T &>;
    auto promise = std::make_shared<QPromise<R>>();
    promise->start();
    QFuture<R> result = promise->future();
    whenEnded(future, context, [promise, map = std::move(map)](const FutureOutcome<T> &outcome) mutable {
        try {
            if (outcome.failure)
                std::rethrow_exception(outcome.failure);
            promise->addResult(map(*outcome.value));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return result;
}
