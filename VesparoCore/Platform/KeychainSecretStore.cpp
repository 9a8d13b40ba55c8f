#include "Platform/KeychainSecretStore.h"

#include "Common/BackgroundWork.h"
#include "Common/SharedObjectScope.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QThread>

#include <qt6keychain/keychain.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

namespace {

const QString secretService = QStringLiteral("org.freedesktop.secrets");
// How often a read that waits on the keyring looks for a quit.
constexpr std::chrono::milliseconds quitCheck{50};

struct JobOutcome {
    QKeychain::Error error = QKeychain::OtherError;
    QByteArray data;
};

// One job's answer, given once: by the job, or by the end of the thread it
// runs on.
struct JobAnswer {
    std::promise<JobOutcome> promise;
    std::atomic<bool> given{false};

    void give(JobOutcome outcome)
    {
        if (!given.exchange(true))
            promise.set_value(std::move(outcome));
    }
};

// The thread every keychain job runs on, made on first use and kept by the
// open SharedObjectScope. Its end answers every job still waiting for the
// keyring (as unavailable), and any job after it at once: nobody waits out
// the full time limit for a thread that is gone.
class KeychainJobThread {
public:
    KeychainJobThread() : m_thread(new QThread), m_context(new QObject)
    {
        m_thread->setObjectName(QStringLiteral("Quilvo keychain"));
        m_context->moveToThread(m_thread);
        QObject::connect(m_thread, &QThread::finished, m_context, &QObject::deleteLater);
        m_thread->start();
    }
    ~KeychainJobThread()
    {
        std::vector<std::weak_ptr<JobAnswer>> waiting;
        {
            std::lock_guard guard(m_lock);
            m_closed = true;
            waiting.swap(m_waiting);
        }
        for (const std::weak_ptr<JobAnswer> &answer : waiting) {
            if (const std::shared_ptr<JobAnswer> open = answer.lock())
                open->give({});
        }
        m_thread->quit();
        if (m_thread->wait(QDeadlineTimer(stopLimitMs))) {
            delete m_thread;
            return;
        }
        // Stuck in a call that does not return: a running thread cannot be
        // destroyed, so it is left to the end of the process.
        qWarning("Quilvo: the keychain thread did not stop in time; left to the end of the process.");
    }
    KeychainJobThread(const KeychainJobThread &) = delete;
    KeychainJobThread &operator=(const KeychainJobThread &) = delete;

    QObject *context() const { return m_context; }

    // Counts the answer among those the thread's end gives; false once the
    // thread is ending (no job can run any more).
    bool enlist(const std::shared_ptr<JobAnswer> &answer)
    {
        std::lock_guard guard(m_lock);
        if (m_closed)
            return false;
        std::erase_if(m_waiting, [](const std::weak_ptr<JobAnswer> &kept) { return kept.expired(); });
        m_waiting.push_back(answer);
        return true;
    }

private:
    static constexpr int stopLimitMs = 1000;
    QThread *m_thread;
    QObject *m_context; // lives on m_thread
    std::mutex m_lock;
    bool m_closed = false;
    std::vector<std::weak_ptr<JobAnswer>> m_waiting;
};

KeychainJobThread &jobThread()
{
    return SharedObjectScope::instance<KeychainJobThread>([] { return std::make_unique<KeychainJobThread>(); });
}

// Starts the job made by `makeJob` on the keychain thread and waits for its
// end. The answer is shared, so a job that answers after the wait gave up
// finishes harmlessly. `givesUpAtQuit`: a read, whose answer nobody takes
// once the program quits; a keyring still starting up (or not answering)
// would hold the quit for the whole time limit. A write waits it out.
JobOutcome runJob(std::function<QKeychain::Job *()> makeJob, std::chrono::milliseconds timeout, bool givesUpAtQuit)
{
    if (givesUpAtQuit && BackgroundWork::quitting())
        return {};
    KeychainJobThread &jobs = jobThread();
    QObject *context = jobs.context();
    if (QThread::currentThread() == context->thread())
        return {}; // would wait for itself
    auto answer = std::make_shared<JobAnswer>();
    std::future<JobOutcome> future = answer->promise.get_future();
    if (!jobs.enlist(answer))
        return {};
    QMetaObject::invokeMethod(
        context,
        [makeJob = std::move(makeJob), answer] {
            QKeychain::Job *job = makeJob();
            job->setAutoDelete(true);
            job->setInsecureFallback(false);
            QObject::connect(job, &QKeychain::Job::finished, job, [answer](QKeychain::Job *finished) {
                JobOutcome outcome;
                outcome.error = finished->error();
                if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(finished))
                    outcome.data = read->binaryData();
                answer->give(outcome);
            });
            job->start();
        },
        Qt::QueuedConnection);
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return {};
        if (future.wait_for(givesUpAtQuit ? std::min(left, quitCheck) : left) == std::future_status::ready)
            return future.get();
        if (givesUpAtQuit && BackgroundWork::quitting())
            return {};
    }
}

// QtKeychain reads an item of a locked keyring as not found. The Secret
// Service still lists such an item among its locked ones (found by the
// attributes QtKeychain gives its items), so it can be told from a missing one.
bool isLockedItem(const QString &service, const QString &account)
{
    using Attributes = QMap<QString, QString>;
    static const bool registered = (qDBusRegisterMetaType<Attributes>(), true);
    Q_UNUSED(registered);
    QDBusMessage search = QDBusMessage::createMethodCall(
        secretService, QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
    search << QVariant::fromValue(Attributes{{QStringLiteral("server"), service}, {QStringLiteral("user"), account}});
    const QDBusMessage reply = QDBusConnection::sessionBus().call(search, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return false;
    return !qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(1)).isEmpty();
}

} // namespace

KeychainSecretStore::KeychainSecretStore(std::chrono::milliseconds timeout) : m_timeout(timeout)
{
    // The job thread is made first, so it outlives the store and everything
    // built on it: a save still queued when they go can finish.
    jobThread();
}

KeychainSecretStore &KeychainSecretStore::shared()
{
    return SharedObjectScope::instance<KeychainSecretStore>([] { return std::make_unique<KeychainSecretStore>(); });
}

SecretStore::ReadResult KeychainSecretStore::read(const QString &service, const QString &account)
{
    const JobOutcome outcome = runJob(
        [service, account]() -> QKeychain::Job * {
            auto *job = new QKeychain::ReadPasswordJob(service);
            job->setKey(account);
            return job;
        },
        m_timeout, true);
    switch (outcome.error) {
    case QKeychain::NoError:
        return {ReadStatus::found, outcome.data};
    case QKeychain::EntryNotFound:
        if (isLockedItem(service, account))
            return {ReadStatus::unavailable, {}};
        return {ReadStatus::missing, {}};
    default:
        return {ReadStatus::unavailable, {}};
    }
}

bool KeychainSecretStore::write(const QString &service, const QString &account, const QByteArray &value)
{
    const JobOutcome outcome = runJob(
        [service, account, value]() -> QKeychain::Job * {
            auto *job = new QKeychain::WritePasswordJob(service);
            job->setKey(account);
            // Always the binary form: QtKeychain keeps text and binary items
            // apart, so mixing the two would leave a stale item behind.
            job->setBinaryData(value);
            return job;
        },
        m_timeout, false);
    return outcome.error == QKeychain::NoError;
}

bool KeychainSecretStore::remove(const QString &service, const QString &account)
{
    const JobOutcome outcome = runJob(
        [service, account]() -> QKeychain::Job * {
            auto *job = new QKeychain::DeletePasswordJob(service);
            job->setKey(account);
            return job;
        },
        m_timeout, false);
    if (outcome.error == QKeychain::EntryNotFound)
        return !isLockedItem(service, account); // a locked item is still there
    return outcome.error == QKeychain::NoError;
}

bool KeychainSecretStore::isUnlocked()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    const int timeout = int(std::min<std::chrono::milliseconds::rep>(m_timeout.count(), 5000));
    QDBusMessage alias = QDBusMessage::createMethodCall(secretService, QStringLiteral("/org/freedesktop/secrets"),
                                                        QStringLiteral("org.freedesktop.Secret.Service"),
                                                        QStringLiteral("ReadAlias"));
    alias << QStringLiteral("default");
    const QDBusMessage found = bus.call(alias, QDBus::Block, timeout);
    if (found.type() != QDBusMessage::ReplyMessage || found.arguments().size() != 1)
        return false;
    // "/" means there is no default keyring yet: a write would ask to make one.
    const QString collection = qdbus_cast<QDBusObjectPath>(found.arguments().at(0)).path();
    if (collection.isEmpty() || collection == QLatin1String("/"))
        return false;
    QDBusMessage locked = QDBusMessage::createMethodCall(secretService, collection,
                                                         QStringLiteral("org.freedesktop.DBus.Properties"),
                                                         QStringLiteral("Get"));
    locked << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    const QDBusMessage state = bus.call(locked, QDBus::Block, timeout);
    if (state.type() != QDBusMessage::ReplyMessage || state.arguments().size() != 1)
        return false;
    const QVariant value = qdbus_cast<QDBusVariant>(state.arguments().at(0)).variant();
    return value.typeId() == QMetaType::Bool && !value.toBool();
}
