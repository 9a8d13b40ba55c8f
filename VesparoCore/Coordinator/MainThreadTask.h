#pragma once

#include "Common/CancellationToken.h"
#include "Common/DictationError.h"

#include <QException>
#include <QFuture>
#include <QFutureWatcher>
#include <QObject>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <type_traits>
#include <utility>

// Coroutines that run on the main thread, so a take's steps read like the
// sequence they are: `co_await runner.wait(future)` suspends until a future
// finishes and resumes on the main thread from the event loop (a QFuture
// continuation through a QFutureWatcher owned by the runner's context).
//
// A Task<T> is lazy: it runs when a parent co_awaits it, or when a
// TaskRunner spawns it as a root task. Cancellation is cooperative: a root
// gets a CancellationToken, which the code checks where it resumes.
//
// Two rules for coroutine bodies: parameters are taken by value (a lazy task
// outlives its caller's arguments), and a co_await expression holds no
// temporary besides the awaited call's own result (g++ 12 destroys such
// temporaries twice): build lambdas and Tasks in statements of their own.
template <typename T = void>
class Task;

namespace TaskDetail {

struct PromiseBase {
    std::coroutine_handle<> continuation;
    std::exception_ptr exception;
    // Set for root tasks: called once the body has finished.
    std::function<void()> rootFinished;

    std::suspend_always initial_suspend() noexcept { return {}; }

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template <typename Promise>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> handle) noexcept
        {
            PromiseBase &promise = handle.promise();
            if (promise.continuation)
                return promise.continuation;
            // A root: the runner destroys the frame, so nothing of it is
            // touched after this call.
            std::function<void()> finished = std::move(promise.rootFinished);
            if (finished)
                finished();
            return std::noop_coroutine();
        }
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { exception = std::current_exception(); }
};

template <typename T>
struct Promise : PromiseBase {
    std::optional<T> value;
    Task<T> get_return_object();
    template <typename U>
    void return_value(U &&result)
    {
        value.emplace(std::forward<U>(result));
    }
};

template <>
struct Promise<void> : PromiseBase {
    Task<void> get_return_object();
    void return_void() {}
};

// The value of a finished future, or its failure rethrown as thrown by the
// producer. A future cancelled without a result counts as a cancellation.
template <typename T>
T takeResult(QFuture<T> future)
{
    try {
        future.waitForFinished();
        if constexpr (std::is_void_v<T>) {
            return;
        } else {
            if (future.resultCount() == 0)
                throw CancellationError();
            return future.result();
        }
    } catch (const QUnhandledException &wrapped) {
        if (wrapped.exception())
            std::rethrow_exception(wrapped.exception());
        throw;
    }
}

} // namespace TaskDetail

template <typename T>
class [[nodiscard]] Task {
public:
    using promise_type = TaskDetail::Promise<T>;
    using Handle = std::coroutine_handle<promise_type>;

    explicit Task(Handle handle) : m_handle(handle) {}
    Task(Task &&other) noexcept : m_handle(std::exchange(other.m_handle, {})) {}
    Task &operator=(Task &&other) noexcept
    {
        if (this != &other) {
            if (m_handle)
                m_handle.destroy();
            m_handle = std::exchange(other.m_handle, {});
        }
        return *this;
    }
    Task(const Task &) = delete;
    Task &operator=(const Task &) = delete;
    ~Task()
    {
        if (m_handle)
            m_handle.destroy();
    }

    // Awaiting a task runs it and resumes the parent when it has finished.
    bool await_ready() const noexcept { return false; }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> parent) noexcept
    {
        m_handle.promise().continuation = parent;
        return m_handle;
    }
    T await_resume()
    {
        promise_type &promise = m_handle.promise();
        if (promise.exception)
            std::rethrow_exception(promise.exception);
        if constexpr (!std::is_void_v<T>)
            return std::move(*promise.value);
    }

    Handle release() { return std::exchange(m_handle, {}); }

private:
    Handle m_handle;
};

template <typename T>
Task<T> TaskDetail::Promise<T>::get_return_object()
{
    return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}

inline Task<void> TaskDetail::Promise<void>::get_return_object()
{
    return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}

// Runs root tasks on the thread of its context object and owns them: a root
// still suspended when the runner goes is destroyed with it, and nothing
// resumes afterwards. Used on that thread only.
class TaskRunner {
    struct RootState {
        CancellationToken token;
        bool finished = false;
    };

public:
    // A root task as its starter sees it; copies refer to the same task.
    class TaskHandle {
    public:
        TaskHandle() = default;
        explicit operator bool() const { return m_state != nullptr; }
        void cancel() const
        {
            if (m_state)
                m_state->token.cancel();
        }
        bool isCancelled() const { return m_state && m_state->token.isCancelled(); }
        bool isFinished() const { return !m_state || m_state->finished; }
        bool operator==(const TaskHandle &other) const { return m_state == other.m_state; }

    private:
        friend class TaskRunner;
        explicit TaskHandle(std::shared_ptr<RootState> state) : m_state(std::move(state)) {}
        std::shared_ptr<RootState> m_state;
    };

    explicit TaskRunner(QObject *context) : m_context(context), m_alive(std::make_shared<bool>(true)) {}
    ~TaskRunner()
    {
        *m_alive = false;
        const std::set<std::coroutine_handle<>> roots = std::move(m_roots);
        for (std::coroutine_handle<> root : roots)
            root.destroy();
    }
    TaskRunner(const TaskRunner &) = delete;
    TaskRunner &operator=(const TaskRunner &) = delete;

    // Starts `task` from the event loop (never inside this call). The body
    // reads its token through the argument it was made with.
    TaskHandle spawn(Task<void> task, CancellationToken token = {})
    {
        auto state = std::make_shared<RootState>();
        state->token = token;
        Task<void>::Handle handle = task.release();
        std::coroutine_handle<> root = handle;
        m_roots.insert(root);
        std::weak_ptr<bool> alive = m_alive;
        handle.promise().rootFinished = [this, root, state, alive] {
            state->finished = true;
            if (alive.lock() && *alive.lock()) {
                m_roots.erase(root);
                root.destroy();
            }
        };
        QMetaObject::invokeMethod(
            m_context,
            [this, root, alive] {
                const std::shared_ptr<bool> living = alive.lock();
                if (living && *living && m_roots.count(root))
                    root.resume();
            },
            Qt::QueuedConnection);
        return TaskHandle(state);
    }

    template <typename T>
    struct FutureAwaiter {
        QFuture<T> future;
        QObject *context;
        std::weak_ptr<bool> alive;

        bool await_ready() const { return future.isFinished(); }
        void await_suspend(std::coroutine_handle<> waiting)
        {
            auto *watcher = new QFutureWatcher<T>(context);
            QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
                             [watcher, waiting, alive = alive] {
                                 watcher->deleteLater();
                                 const std::shared_ptr<bool> living = alive.lock();
                                 if (living && *living)
                                     waiting.resume();
                             });
            watcher->setFuture(future);
        }
        T await_resume() { return TaskDetail::takeResult(future); }
    };

    // co_await runner.wait(future): the future's value, or its failure
    // rethrown; resumes on the context's thread.
    template <typename T>
    FutureAwaiter<T> wait(QFuture<T> future)
    {
        return FutureAwaiter<T>{std::move(future), m_context, m_alive};
    }

private:
    QObject *m_context;
    std::shared_ptr<bool> m_alive;
    std::set<std::coroutine_handle<>> m_roots;
};
