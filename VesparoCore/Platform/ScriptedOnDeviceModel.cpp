/*
 * Answers requests from a script, at once or after a timer, and holds delayed calls in a pending
 * list until they end. Such a call ends through its reply timer, its cancellation or the model's
 * destruction; the first to come marks it finished and the others then do nothing. The timers and
 * the cancel handler hold weak pointers, so they do not keep a call alive once it has left the
 * list.
 */
#include "ScriptedOnDeviceModel.h"

#include "Common/DictationError.h"

#include <QPromise>
#include <QTimer>

#include <memory>

struct ScriptedOnDeviceModel::PendingCall {
    QPromise<QString> promise;
    CancellationToken::Registration cancellation;
    bool finished = false;
};

ScriptedOnDeviceModel::ScriptedOnDeviceModel()
{
    setReply({});
}

ScriptedOnDeviceModel::~ScriptedOnDeviceModel()
{
    // Calls still running end cancelled; their tokens no longer reach us.
    const QList<std::shared_ptr<PendingCall>> pending = std::move(m_pending);
    for (const std::shared_ptr<PendingCall> &call : pending) {
        call->cancellation.reset();
        call->finished = true;
        call->promise.setException(std::make_exception_ptr(CancellationError()));
        call->promise.finish();
    }
}

bool ScriptedOnDeviceModel::isAvailable() const
{
    ++m_availabilityChecks;
    return m_available;
}

void ScriptedOnDeviceModel::setReply(Reply reply)
{
    m_script = [reply](const Call &) { return reply; };
}

// `call` must be the caller's own strong pointer, because removing the list's copy could otherwise
// destroy the call midway. The bookkeeping comes before the promise ends, so a continuation run by
// finish() no longer finds the call among unfinishedCalls().
void ScriptedOnDeviceModel::finish(const std::shared_ptr<PendingCall> &call, const std::function<void()> &settle)
{
    if (call->finished)
        return;
    call->finished = true;
    call->cancellation.reset();
    m_pending.removeOne(call);
    settle();
    call->promise.finish();
}

QFuture<QString> ScriptedOnDeviceModel::respond(const QString &instructions, const QString &prompt,
                                                const CancellationToken &cancellation)
{
    const Call call{instructions, prompt};
    // Recorded before the script runs, so a script that looks at calls() finds this one last.
    m_calls.append(call);
    const Reply reply = m_script(call);
    const auto failure = [reply] {
        return std::make_exception_ptr(OnDeviceModelError(reply.failure->toStdString()));
    };

    // An immediate reply never becomes pending and does not look at the token: a call cancelled
    // beforehand still gets its answer or failure.
    if (reply.delayMs <= 0) {
        if (reply.failure)
            return QtFuture::makeExceptionalFuture<QString>(failure());
        return QtFuture::makeReadyFuture(reply.answer);
    }

    auto pending = std::make_shared<PendingCall>();
    pending->promise.start();
    QFuture<QString> future = pending->promise.future();
    m_pending.append(pending);
    std::weak_ptr<PendingCall> weak = pending;

    QTimer::singleShot(reply.delayMs, Qt::PreciseTimer, &m_timers, [this, weak, reply, failure] {
        if (const std::shared_ptr<PendingCall> call = weak.lock()) {
            finish(call, [&] {
                if (reply.failure)
                    call->promise.setException(failure());
                else
                    call->promise.addResult(reply.answer);
            });
        }
    });
    // The cancel handler may run on any thread; the ending is served here.
    pending->cancellation = cancellation.onCancel([this, weak, delay = reply.cancelDelayMs] {
        // The reply timer keeps running, so a slow cancellation can lose. With delayMs 100 and
        // cancelDelayMs 200, a cancel at 50 ms would end the call at 250 ms, but the answer comes
        // at 100 ms and stands.
        QTimer::singleShot(delay, Qt::PreciseTimer, &m_timers, [this, weak] {
            if (const std::shared_ptr<PendingCall> call = weak.lock())
                finish(call, [&] { call->promise.setException(std::make_exception_ptr(CancellationError())); });
        });
    });
    return future;
}
