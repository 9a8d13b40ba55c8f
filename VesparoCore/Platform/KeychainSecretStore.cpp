#include "Platform/KeychainSecretStore.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QThread>

#include <qt6keychain/keychain.h>

#include <algorithm>
#include <functional>
#include <future>
#include <memory>

namespace {

const QString secretService = QStringLiteral("org.freedesktop.secrets");

struct JobOutcome {
    QKeychain::Error error = QKeychain::OtherError;
    QByteArray data;
};

// The thread every keychain job runs on. Started on first use and left
// running until the process ends: the keyring may be used until the very end.
QObject *jobContext()
{
    static QObject *context = [] {
        auto *thread = new QThread;
        thread->setObjectName(QStringLiteral("Quilvo keychain"));
        auto *object = new QObject;
        object->moveToThread(thread);
        thread->start();
        return object;
    }();
    return context;
}

// Starts the job made by `makeJob` on the keychain thread and waits for its
// end. The promise is shared, so a job that answers after the wait gave up
// finishes harmlessly.
JobOutcome runJob(std::function<QKeychain::Job *()> makeJob, std::chrono::milliseconds timeout)
{
    QObject *context = jobContext();
    if (QThread::currentThread() == context->thread())
        return {}; // would wait for itself
    auto promise = std::make_shared<std::promise<JobOutcome>>();
    std::future<JobOutcome> future = promise->get_future();
    QMetaObject::invokeMethod(
        context,
        [makeJob = std::move(makeJob), promise] {
            QKeychain::Job *job = makeJob();
            job->setAutoDelete(true);
            job->setInsecureFallback(false);
            QObject::connect(job, &QKeychain::Job::finished, job, [promise](QKeychain::Job *finished) {
                JobOutcome outcome;
                outcome.error = finished->error();
                if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(finished))
                    outcome.data = read->binaryData();
                promise->set_value(outcome);
            });
            job->start();
        },
        Qt::QueuedConnection);
    if (future.wait_for(timeout) != std::future_status::ready)
        return {};
    return future.get();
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

KeychainSecretStore::KeychainSecretStore(std::chrono::milliseconds timeout) : m_timeout(timeout) {}

KeychainSecretStore &KeychainSecretStore::shared()
{
    static auto *store = new KeychainSecretStore;
    return *store;
}

SecretStore::ReadResult KeychainSecretStore::read(const QString &service, const QString &account)
{
    const JobOutcome outcome = runJob(
        [service, account]() -> QKeychain::Job * {
            auto *job = new QKeychain::ReadPasswordJob(service);
            job->setKey(account);
            return job;
        },
        m_timeout);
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
        m_timeout);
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
        m_timeout);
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
