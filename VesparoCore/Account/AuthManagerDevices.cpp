// The signed-in devices of the account session.

#include "Account/AuthManager.h"
#include "Common/BackgroundWork.h"

#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

namespace {

bool isRevokedSession(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const AuthError &error) {
        return error.kind() == AuthError::Kind::unauthenticated;
    } catch (...) {
    }
    return false;
}

} // namespace

QFuture<void> AuthManager::registerAndRefreshDeviceSessions()
{
    return launch(registerDevice());
}

QFuture<void> AuthManager::refreshDeviceSessionsOnly()
{
    return launch(listDevices());
}

QFuture<bool> AuthManager::revokeDeviceSession(const std::optional<QString> &sessionId, bool revokeOthers)
{
    return launch(revokeDevice(sessionId, revokeOthers));
}

Task<void> AuthManager::registerDevice()
{
    if (!m_isAuthenticated)
        co_return;
    const std::optional<QString> token = co_await validAccessToken(false);
    if (!token)
        co_return;
    const std::optional<QString> hash = m_deviceIdentity.sessionDeviceHash();
    if (!hash)
        co_return;
    const Read stored = m_store.read(Key::deviceSessionId);
    // An unreadable keyring may still hold this sign-in's id: making a new
    // one would list this computer twice.
    if (stored.kind() == Read::Kind::unavailable)
        co_return;
    QString sessionId = stored.value();
    if (stored.kind() == Read::Kind::missing || sessionId.isEmpty()) {
        sessionId = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
        m_store.save(sessionId, Key::deviceSessionId);
    }
    const quint64 generation = m_sessionGeneration;
    setIsLoadingDeviceSessions(true);
    setDeviceSessionsError(std::nullopt);
    // The label may ask hostnamed on the system bus, which can take a while.
    QFuture<QString> labelling = QtConcurrent::run(&BackgroundWork::pool(), [identity = m_deviceIdentity] { return identity.deviceLabel(); });
    const QString label = co_await m_runner->wait(labelling);
    if (!isCurrentSession(generation))
        co_return;

    std::optional<DeviceSessionsResult> result;
    std::exception_ptr failure;
    try {
        QFuture<DeviceSessionsResult> request =
            m_client.manageDeviceSessions(QStringLiteral("register"), *token, hash, sessionId, label, std::nullopt);
        result = co_await m_runner->wait(request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!isCurrentSession(generation))
        co_return;
    if (result) {
        setDeviceSessions(result->sessions.value_or(QList<DeviceSessionInfo>()));
        setIsLoadingDeviceSessions(false);
        co_return;
    }
    if (isRevokedSession(failure)) {
        signOut();
        setIsLoadingDeviceSessions(false);
        co_return;
    }
    setDeviceSessionsError(accountErrorDescription(failure));
    co_await listDevices();
    if (isCurrentSession(generation))
        setIsLoadingDeviceSessions(false);
}

Task<void> AuthManager::listDevices()
{
    if (!m_isAuthenticated)
        co_return;
    const std::optional<QString> token = co_await validAccessToken(false);
    if (!token)
        co_return;
    const Read stored = m_store.read(Key::deviceSessionId);
    std::optional<QString> sessionId;
    if (stored.kind() == Read::Kind::found && !stored.value().isEmpty())
        sessionId = stored.value();
    const std::optional<QString> hash = m_deviceIdentity.sessionDeviceHash();
    const quint64 generation = m_sessionGeneration;

    std::optional<DeviceSessionsResult> result;
    std::exception_ptr failure;
    try {
        QFuture<DeviceSessionsResult> request =
            m_client.manageDeviceSessions(QStringLiteral("list"), *token, hash, sessionId, std::nullopt, std::nullopt);
        result = co_await m_runner->wait(request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!isCurrentSession(generation))
        co_return;
    if (result)
        setDeviceSessions(result->sessions.value_or(QList<DeviceSessionInfo>()));
    else if (isRevokedSession(failure))
        signOut();
    else
        setDeviceSessionsError(accountErrorDescription(failure));
}

Task<bool> AuthManager::revokeDevice(std::optional<QString> targetSessionId, bool revokeOthers)
{
    const std::optional<QString> token = co_await validAccessToken(false);
    if (!token) {
        setDeviceSessionsError(QStringLiteral("Sign in again to manage devices."));
        co_return false;
    }
    const Read stored = m_store.read(Key::deviceSessionId);
    std::optional<QString> sessionId;
    if (stored.kind() == Read::Kind::found && !stored.value().isEmpty())
        sessionId = stored.value();
    const quint64 generation = m_sessionGeneration;
    setIsLoadingDeviceSessions(true);
    setDeviceSessionsError(std::nullopt);
    const std::optional<QString> hash = m_deviceIdentity.sessionDeviceHash();

    std::optional<DeviceSessionsResult> result;
    std::exception_ptr failure;
    try {
        QFuture<DeviceSessionsResult> request = m_client.manageDeviceSessions(
            revokeOthers ? QStringLiteral("revoke_others") : QStringLiteral("revoke"), *token, hash, sessionId,
            std::nullopt, targetSessionId);
        result = co_await m_runner->wait(request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!isCurrentSession(generation))
        co_return false;
    if (result)
        setDeviceSessions(result->sessions.value_or(QList<DeviceSessionInfo>()));
    else
        setDeviceSessionsError(accountErrorDescription(failure));
    setIsLoadingDeviceSessions(false);
    co_return bool(result);
}
