/*
 * A thread of its own makes blocking introspection calls to the app over the bus and times each
 * one, while the test reads the results and reports starts, ends and activities from outside.
 * Before and after a call, run() samples the kernel's CPU wait counters, and it takes the growth
 * off the measured time. Everything both sides touch is guarded by m_mutex, which run() lets go of
 * during the call and during its pause. A generation number, raised at each start and end of the
 * app, tells run() whether an answer still belongs to the app it asked.
 */
#include "ResponsivenessWatch.h"

#include "Platform/TakeTiming.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <chrono>

#include <unistd.h>

namespace {

constexpr auto kInterval = std::chrono::milliseconds(100);
// Long enough to see how long a stall lasts, short enough to end the test.
constexpr int kCallTimeoutMs = 5000;
// How long a list of the threads on a call's way is used.
constexpr double kPassingListLifeMs = 1000;

// A thread's schedstat: ns on a CPU, ns waiting for one.
std::optional<std::pair<double, double>> schedstat(const QString &taskDirectory)
{
    QFile file(taskDirectory + QStringLiteral("/schedstat"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The first two fields are needed, so shorter content, such as an empty read, yields nullopt
    // instead of an index past the end.
    const QList<QByteArray> fields = file.readAll().simplified().split(' ');
    if (fields.size() < 2)
        return std::nullopt;
    // Nanoseconds become milliseconds here: 2500000 turns into 2.5.
    return std::pair(fields.at(0).toDouble() / 1e6, fields.at(1).toDouble() / 1e6);
}

// The task folders of a process's threads, all of them or those of a name.
QStringList threadsOf(qint64 pid, const QByteArray &name = {})
{
    // A pid of 0 or less selects this process, which is how passingQueuedMs() finds its D-Bus
    // threads.
    const QString tasks = pid > 0 ? QStringLiteral("/proc/%1/task").arg(pid) : QStringLiteral("/proc/self/task");
    QStringList found;
    for (const QString &tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString directory = tasks + QLatin1Char('/') + tid;
        QFile comm(directory + QStringLiteral("/comm"));
        // The kernel ends comm with a newline, hence the trim. A thread that ended since the
        // listing fails to open and is left out.
        if (name.isEmpty() || (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name))
            found.append(directory);
    }
    return found;
}

} // namespace

// m_thread is declared last in the class, so every other member is built before run() can touch
// it. Keep it last.
ResponsivenessWatch::ResponsivenessWatch(const QString &busAddress, qint64 busProcess)
    : m_busPid(busProcess)
    , m_thread([this, busAddress] { run(busAddress); })
{
}

ResponsivenessWatch::~ResponsivenessWatch()
{
    {
        // Setting the flag under the mutex keeps run() from missing the wake-up between its check
        // and its wait. The join may still last as long as a call in flight, up to kCallTimeoutMs.
        const std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void ResponsivenessWatch::appStarting()
{
    const std::lock_guard lock(m_mutex);
    m_phase = Phase::starting;
    // A call already in flight holds the old number, so its answer is dropped. The longest stalls
    // and the answer count carry over from earlier starts.
    ++m_generation;
    m_startedAt = TakeTiming::nowMs();
    m_firstAnswerMs.reset();
    m_waiting.reset();
    m_quickInARow = 0;
}

void ResponsivenessWatch::setProcess(qint64 pid)
{
    const std::lock_guard lock(m_mutex);
    m_pid = pid;
}

// Takes no lock itself: run() calls it with m_mutex held, as it does passingQueuedMs().
std::optional<ResponsivenessWatch::CpuTimes> ResponsivenessWatch::guiThreadTimes() const
{
    if (m_pid <= 0)
        return std::nullopt;
    // A process's main thread has the process id as its thread id, so the pid fills both places.
    const auto times = schedstat(QStringLiteral("/proc/%1/task/%1").arg(m_pid));
    if (!times)
        return std::nullopt;
    return CpuTimes{times->first, times->second};
}

QHash<QString, double> ResponsivenessWatch::passingQueuedMs() const
{
    // Listing the threads reads a file per thread of three processes: done
    // twice a call it cost more than the rest of the test's own work. The
    // list is kept for a while, and made again for a new app.
    static const QByteArray dbusThread("QDBusConnection");
    const double now = TakeTiming::nowMs();
    // A starting app may not have its bus thread yet: listed again until it has.
    if (m_passingPid != m_pid || !m_passingHasApp || now - m_passingListedAt > kPassingListLifeMs) {
        // Thread names are cut to 15 characters by the kernel, and the name sought is exactly that
        // long.
        m_passingThreads = threadsOf(m_busPid) + threadsOf(0, dbusThread);
        m_passingThreads.append(QStringLiteral("/proc/self/task/%1").arg(m_watchThread));
        const QStringList app = m_pid > 0 ? threadsOf(m_pid, dbusThread) : QStringList();
        m_passingThreads += app;
        m_passingHasApp = !app.isEmpty();
        m_passingPid = m_pid;
        m_passingListedAt = now;
    }
    QHash<QString, double> queued;
    // These are totals since each thread began; run() subtracts two samples to get the wait during
    // one call.
    for (const QString &thread : std::as_const(m_passingThreads)) {
        if (const auto times = schedstat(thread))
            queued.insert(thread, times->second);
    }
    return queued;
}

void ResponsivenessWatch::appStopping()
{
    const std::lock_guard lock(m_mutex);
    m_phase = Phase::stopped;
    ++m_generation;
    m_waiting.reset();
}

void ResponsivenessWatch::setActivity(const QString &activity)
{
    const std::lock_guard lock(m_mutex);
    m_activity = activity;
}

ResponsivenessWatch::Stall ResponsivenessWatch::longest() const
{
    const std::lock_guard lock(m_mutex);
    Stall longest = m_longest;
    if (m_waiting) {
        // This is the plain elapsed time, with no CPU waits taken off yet, so the same call may
        // count for less once it is answered.
        const double waited = TakeTiming::nowMs() - m_waiting->startedAt;
        if (waited > longest.ms)
            longest = Stall{waited, m_waiting->startedAt, m_waiting->activity + QStringLiteral(" (still waiting)")};
    }
    return longest;
}

ResponsivenessWatch::Stall ResponsivenessWatch::longestAfterStart() const
{
    const std::lock_guard lock(m_mutex);
    return m_longestAfterStart;
}

int ResponsivenessWatch::answers() const
{
    const std::lock_guard lock(m_mutex);
    return m_answers;
}

int ResponsivenessWatch::quickAnswersInARow() const
{
    const std::lock_guard lock(m_mutex);
    return m_quickInARow;
}

std::optional<double> ResponsivenessWatch::firstAnswerMs() const
{
    const std::lock_guard lock(m_mutex);
    return m_firstAnswerMs;
}

void ResponsivenessWatch::run(const QString &busAddress)
{
    const QString name = QStringLiteral("quilvo-e2e-responsiveness-%1").arg(quintptr(this), 0, 16);
    {
        // The inner scope drops the connection object before disconnectFromBus(), which closes the
        // connection only when no reference is left.
        m_watchThread = ::gettid();
        const QDBusConnection bus = QDBusConnection::connectToBus(busAddress, name);
        const QDBusMessage introspect = QDBusMessage::createMethodCall(
            QStringLiteral("com.orvane.quilvo"), QStringLiteral("/com/orvane/quilvo"),
            QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
        std::unique_lock lock(m_mutex);
        while (!m_quit) {
            const auto tick = std::chrono::steady_clock::now();
            const std::uint64_t generation = m_generation;
            // Fixed before the call, so the answer that moves the phase from starting to running
            // is not itself counted.
            const bool counted = m_phase == Phase::running;
            const double started = TakeTiming::nowMs();
            if (m_phase != Phase::stopped) {
                if (counted)
                    m_waiting = Stall{0, started, m_activity};
                const std::optional<CpuTimes> before = guiThreadTimes();
                const QHash<QString, double> passingBefore = passingQueuedMs();
                // Held through the call, the mutex would block the test's setters and getters for
                // up to five seconds.
                lock.unlock();
                const QDBusMessage reply = bus.call(introspect, QDBus::Block, kCallTimeoutMs);
                double took = TakeTiming::nowMs() - started;
                lock.lock();
                const std::optional<CpuTimes> after = guiThreadTimes();
                double ran = -1;
                double queued = -1;
                // Only threads seen at both ends count: one that started
                // meanwhile would bring all its earlier waits.
                double passingQueued = 0;
                const QHash<QString, double> passingAfter = passingQueuedMs();
                for (auto it = passingAfter.begin(); it != passingAfter.end(); ++it) {
                    if (const auto before = passingBefore.constFind(it.key()); before != passingBefore.constEnd())
                        passingQueued += it.value() - *before;
                }
                // With 180 ms taken, 20 run, 90 queued and 40 queued elsewhere, 50 remain. Waits
                // of several threads can overlap, so the difference can fall too low or below
                // zero, and the run time is the floor. Without both samples the plain time stays.
                if (before && after) {
                    ran = after->ran - before->ran;
                    queued = after->queued - before->queued;
                    // Whatever else the path waited for, the GUI thread's own run counts.
                    took = std::max(ran, took - queued - passingQueued);
                }
                // A start or an end in between makes the answer stale.
                if (generation == m_generation) {
                    m_waiting.reset();
                    const bool answered = reply.type() == QDBusMessage::ReplyMessage;
                    // A call that timed out counts as a stall. Other errors, such as a name nobody
                    // owns, change neither the count nor the row.
                    const bool silent = reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply");
                    if (m_phase == Phase::starting && answered) {
                        m_phase = Phase::running;
                        m_firstAnswerMs = TakeTiming::nowMs() - m_startedAt;
                    } else if (counted && (answered || silent)) {
                        ++m_answers;
                        // Answers of 30, 50 and 51 ms give 1, 2 and then 0; a timeout also resets
                        // the row.
                        m_quickInARow = answered && took <= quickAnswerMs ? m_quickInARow + 1 : 0;
                        if (took > m_longest.ms)
                            m_longest = Stall{took, started, m_activity, ran, queued, passingQueued};
                        if (took > m_longestAfterStart.ms && !m_activity.startsWith(startingActivity))
                            m_longestAfterStart = Stall{took, started, m_activity, ran, queued, passingQueued};
                    }
                }
            }
            // The pause runs from the start of the round: after a 30 ms call about 70 ms are left,
            // and after one over 100 ms the next follows at once.
            m_wake.wait_until(lock, tick + kInterval, [this] { return m_quit; });
        }
    }
    QDBusConnection::disconnectFromBus(name);
}
