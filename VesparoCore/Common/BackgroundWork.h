#pragma once

#include <QFuture>
#include <QPromise>
#include <QRunnable>

#include <exception>
#include <type_traits>
#include <utility>

class QThreadPool;

// The threads for the app's own long work that nobody waits for at once:
// reading dictionaries, warming caches, hashing model files.
//
// Not Qt's global pool: Qt's painting splits large fills across that pool
// and waits for every part, so a job of a second on each of its threads (two
// on a two-core machine) held a paint of the main window for that second.
//
// Two kinds of job. One that is only worth its result (started with run())
// is dropped by a quit when it has not begun, and one under way ends early
// where it asks quitting(): a quit soon after the start would otherwise wait
// for every dictionary and the hashing of a large model file, longer than
// the shutdown is given. One started on pool() directly always runs to its
// end (a copy that keeps a take's audio, a key being saved). The shared
// objects' scope waits for the pool before any of them goes (its jobs use
// them), and the application object waits for it again as it goes.
//
// Any thread may start jobs and ask quitting().
class BackgroundWork {
public:
    static QThreadPool &pool();

    // Runs `job` on the pool. The future ends with what it returns, or with
    // what it throws; cancelled, without a value, when a quit drops the job
    // before it began (also one started during a quit, at once).
    template <typename Job>
    static QFuture<std::invoke_result_t<Job>> run(Job job);

    // True while a quit lasts: a long job asks between its steps and ends,
    // a long wait asks as it waits.
    static bool quitting();

    // The program quits. Made on the main thread as the quit begins: it
    // drops the jobs of run() not begun yet, whose futures end cancelled
    // there and then (a caller waiting on one is answered; a continuation
    // sees the cancellation, never a value), and quitting() turns true. Its
    // end waits for the pool to be idle; quitting() is false again after it.
    class Quit {
    public:
        Quit();
        ~Quit();
        Quit(const Quit &) = delete;
        Quit &operator=(const Quit &) = delete;
    };

private:
    // A job of run(): told by start() whether to run once a thread takes it.
    class DroppableJob : public QRunnable {
    public:
        void run() final;

    protected:
        virtual void work() = 0;
    };

    template <typename T, typename Job>
    class ResultJob final : public DroppableJob {
    public:
        explicit ResultJob(Job job) : m_job(std::move(job)) { m_promise.start(); }
        QFuture<T> future() const { return m_promise.future(); }

    private:
        // Deleted without work() (dropped): the promise's end cancels the future.
        void work() override
        {
            try {
                if constexpr (std::is_void_v<T>)
                    m_job();
                else
                    m_promise.addResult(m_job());
            } catch (...) {
                m_promise.setException(std::current_exception());
            }
            m_promise.finish();
        }

        Job m_job;
        QPromise<T> m_promise;
    };

    // Queues `job`, or deletes it during a quit.
    static void start(DroppableJob *job);
    // A thread took `job`: false when a quit came first.
    static bool begin(DroppableJob *job);
};

template <typename Job>
QFuture<std::invoke_result_t<Job>> BackgroundWork::run(Job job)
{
    using T = std::invoke_result_t<Job>;
    auto *queued = new ResultJob<T, Job>(std::move(job));
    QFuture<T> future = queued->future();
    start(queued);
    return future;
}
