#include "Account/SupabaseAuthClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QStringDecoder>
#include <QTimer>
#include <QUuid>

namespace {

// A jar that never keeps or sends a cookie: account requests carry their
// credentials in headers only.
class NoCookieJar : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};

// Errors that mean the exchange itself broke down. Qt also reports HTTP
// statuses as errors (404 as ContentNotFoundError, 400 as
// ProtocolInvalidOperationError, ...); a reply with a status and one of
// those is still an HTTP reply.
bool isTransportFailure(QNetworkReply::NetworkError error)
{
    return (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)
        || error == QNetworkReply::ProtocolFailure;
}

struct ReplyState {
    bool timedOut = false;
    bool tooLarge = false;
    bool finished = false;
};

} // namespace

SupabaseAuthClient::SupabaseAuthClient(SupabaseConfig config, std::chrono::milliseconds timeout, QObject *parent)
    : QObject(parent), m_config(std::move(config)), m_timeout(timeout), m_network(new QNetworkAccessManager(this))
{
    m_network->setCookieJar(new NoCookieJar(m_network));
    m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

SupabaseAuthClient::~SupabaseAuthClient() = default;

QFuture<SupabaseUser> SupabaseAuthClient::getUser(const QString &accessToken)
{
    return sendForRecord<SupabaseUser>("GET", endpointURL(QStringLiteral("auth/v1/user")), accessToken, std::nullopt,
                                       QStringLiteral("Unknown server response"));
}

QFuture<SupabaseSession> SupabaseAuthClient::refreshToken(const QString &refreshToken)
{
    const QJsonObject body{{QStringLiteral("refresh_token"), refreshToken}};
    return sendForRecord<SupabaseSession>(
        "POST",
        endpointURL(QStringLiteral("auth/v1/token"), {{QStringLiteral("grant_type"), QStringLiteral("refresh_token")}}),
        std::nullopt, body, QStringLiteral("Refresh failed"));
}

QFuture<void> SupabaseAuthClient::signOut(const QString &accessToken)
{
    return send("POST", endpointURL(QStringLiteral("auth/v1/logout")), accessToken, std::nullopt)
        .then(this, [](const AccountHttpReply &) {})
        .onFailed(this, [] {});
}

QFuture<SupabaseUser> SupabaseAuthClient::updateAuthUser(const std::optional<QUrl> &url, const QJsonObject &body,
                                                         const QString &accessToken)
{
    return sendForRecord<SupabaseUser>("PUT", url, accessToken, body, QStringLiteral("Profile update failed"));
}

// Profile, e-mail and password

QFuture<SupabaseUser> SupabaseAuthClient::updateProfile(const QString &fullName, const QString &accessToken)
{
    const QJsonObject body{{QStringLiteral("data"), QJsonObject{{QStringLiteral("full_name"), fullName}}}};
    return updateAuthUser(endpointURL(QStringLiteral("auth/v1/user")), body, accessToken);
}

QFuture<SupabaseUser> SupabaseAuthClient::updateEmail(const QString &email, const QString &accessToken,
                                                      const std::optional<QUrl> &emailRedirectTo)
{
    QueryItems query;
    if (emailRedirectTo)
        query.append({QStringLiteral("redirect_to"), emailRedirectTo->toString(QUrl::FullyEncoded)});
    const QJsonObject body{{QStringLiteral("email"), email}};
    return updateAuthUser(endpointURL(QStringLiteral("auth/v1/user"), query), body, accessToken);
}

QFuture<SupabaseUser> SupabaseAuthClient::updatePassword(const QString &password, const QString &accessToken)
{
    const QJsonObject body{{QStringLiteral("password"), password}};
    return updateAuthUser(endpointURL(QStringLiteral("auth/v1/user")), body, accessToken);
}

QFuture<void> SupabaseAuthClient::cancelPendingEmailChange(const QString &accessToken)
{
    return sendExpectingSuccess("POST", endpointURL(QStringLiteral("rest/v1/rpc/cancel_pending_email_change")),
                                accessToken, QByteArrayLiteral("{}"), QStringLiteral("Could not cancel email change"));
}

QFuture<SupabaseSession> SupabaseAuthClient::signInWithPassword(const QString &email, const QString &password)
{
    const QJsonObject body{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}};
    return sendForRecord<SupabaseSession>(
        "POST", endpointURL(QStringLiteral("auth/v1/token"), {{QStringLiteral("grant_type"), QStringLiteral("password")}}),
        std::nullopt, body, QStringLiteral("Email or password is incorrect."));
}

QFuture<void> SupabaseAuthClient::verifyPassword(const QString &email, const QString &password)
{
    return signInWithPassword(email, password).then(this, [](const SupabaseSession &) {});
}

QFuture<void> SupabaseAuthClient::resetPasswordForEmail(const QString &email, const QUrl &redirectTo)
{
    const QJsonObject body{{QStringLiteral("email"), email}};
    return sendExpectingSuccess(
        "POST",
        endpointURL(QStringLiteral("auth/v1/recover"),
                    {{QStringLiteral("redirect_to"), redirectTo.toString(QUrl::FullyEncoded)}}),
        std::nullopt, QJsonDocument(body).toJson(QJsonDocument::Compact), QStringLiteral("Could not send reset email"));
}

// Devices

QFuture<DeviceSessionsResult> SupabaseAuthClient::manageDeviceSessions(const QString &action,
                                                                       const QString &accessToken,
                                                                       const std::optional<QString> &deviceHash,
                                                                       const std::optional<QString> &sessionId,
                                                                       const std::optional<QString> &deviceLabel,
                                                                       const std::optional<QString> &targetSessionId)
{
    QJsonObject body{{QStringLiteral("action"), action}};
    const std::pair<const char *, const std::optional<QString> *> optionalKeys[] = {
        {"device_hash", &deviceHash},
        {"session_id", &sessionId},
        {"device_label", &deviceLabel},
        {"target_session_id", &targetSessionId},
    };
    for (const auto &[key, value] : optionalKeys) {
        if (*value)
            body.insert(QLatin1String(key), **value);
    }
    return send("POST", endpointURL(QStringLiteral("functions/v1/manage-device-sessions")), accessToken, body)
        .then(this, [](const AccountHttpReply &reply) {
            const QString fallback = QStringLiteral("Device session request failed");
            DeviceSessionsResult result;
            try {
                result = decodeAccountRecord<DeviceSessionsResult>(reply.body);
            } catch (const AccountDecodingError &) {
                throw AuthError::serverError(reply.status, accountReplyText(reply).value_or(fallback));
            }
            if (result.revoked.value_or(false))
                throw AuthError::unauthenticated();
            if (reply.status == 401 || reply.status == 403)
                throw AuthError::serverError(reply.status,
                                             result.error.value_or(result.message.value_or(QStringLiteral("Unauthorized"))));
            if ((reply.status >= 200 && reply.status <= 299) || result.ok.value_or(false))
                return result;
            throw AuthError::serverError(reply.status, result.error.value_or(result.message.value_or(fallback)));
        });
}

// Deletion

QFuture<DeleteAccountResult> SupabaseAuthClient::deleteAccount(const QString &confirmEmail, const QString &accessToken)
{
    const QJsonObject body{{QStringLiteral("confirm_email"), confirmEmail},
                           {QStringLiteral("acknowledge_local_data"), true}};
    return send("POST", endpointURL(QStringLiteral("functions/v1/delete-account")), accessToken, body)
        .then(this, [](const AccountHttpReply &reply) {
            const QString fallback = QStringLiteral("Delete failed");
            DeleteAccountResult result;
            try {
                result = decodeAccountRecord<DeleteAccountResult>(reply.body);
            } catch (const AccountDecodingError &) {
                throw AuthError::serverError(reply.status, accountReplyText(reply).value_or(fallback));
            }
            if (result.ok.value_or(false) || result.deleted.value_or(false))
                return result;
            throw AuthError::serverError(reply.status, result.error.value_or(result.message.value_or(fallback)));
        });
}

// Dictionary backup

QJsonObject SupabaseAuthClient::snippetRow(const DictionaryEntry &entry, const QString &userId,
                                           const QDateTime &updatedAt)
{
    return QJsonObject{
        {QStringLiteral("id"), entry.id.toString(QUuid::WithoutBraces).toLower()},
        {QStringLiteral("user_id"), userId},
        {QStringLiteral("spoken"), entry.spoken},
        {QStringLiteral("replacement"), entry.replacement},
        {QStringLiteral("is_snippet"), entry.isSnippet},
        {QStringLiteral("updated_at"), updatedAt.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"))},
    };
}

QFuture<void> SupabaseAuthClient::backupSnippets(const QList<DictionaryEntry> &entries, const QString &userId,
                                                 const QString &accessToken)
{
    if (entries.isEmpty())
        return QtFuture::makeReadyFuture();
    QJsonArray rows;
    for (const DictionaryEntry &entry : entries)
        rows.append(snippetRow(entry, userId, QDateTime::currentDateTimeUtc()));
    const QString fallback = QStringLiteral("Snippet sync failed");
    return sendBytes("POST", endpointURL(QStringLiteral("rest/v1/dictionary_snippets")), accessToken,
                     QJsonDocument(rows).toJson(QJsonDocument::Compact),
                     {{QByteArrayLiteral("Prefer"), QByteArrayLiteral("resolution=merge-duplicates")}})
        .onFailed(this,
                  [fallback](const AuthError &error) -> AccountHttpReply {
                      // A reply without an HTTP status counts as the service's failure.
                      if (error.kind() == AuthError::Kind::networkError)
                          throw AuthError::serverError(500, fallback);
                      throw error;
                  })
        .then(this, [fallback](const AccountHttpReply &reply) {
            if (reply.status < 200 || reply.status > 299)
                throw AuthError::serverError(reply.status, accountReplyText(reply).value_or(fallback));
        });
}

// Support tickets

QFuture<SupportTicketSubmitResult> SupabaseAuthClient::submitSupportTicket(const SupportTicketRequest &ticket,
                                                                           const std::optional<QString> &accessToken)
{
    QJsonObject body{
        {QStringLiteral("p_requester_name"), ticket.name}, {QStringLiteral("p_requester_email"), ticket.email},
        {QStringLiteral("p_category"), ticket.category},   {QStringLiteral("p_subject"), ticket.subject},
        {QStringLiteral("p_message"), ticket.message},     {QStringLiteral("p_priority"), ticket.priority},
        {QStringLiteral("p_source"), ticket.source},
    };
    const std::pair<const char *, const std::optional<QString> *> optionalKeys[] = {
        {"p_app_version", &ticket.appVersion},
        {"p_os_version", &ticket.osVersion},
        {"p_device_info", &ticket.deviceInfo},
    };
    for (const auto &[key, value] : optionalKeys) {
        if (*value && !(*value)->isEmpty())
            body.insert(QLatin1String(key), **value);
    }
    return send("POST", endpointURL(QStringLiteral("rest/v1/rpc/submit_support_ticket")), accessToken, body)
        .then(this, [](const AccountHttpReply &reply) {
            try {
                return decodeAccountRecord<SupportTicketSubmitResult>(reply.body);
            } catch (const AccountDecodingError &) {
                throw AuthError::serverError(reply.status,
                                             accountReplyText(reply).value_or(QStringLiteral("Support request failed")));
            }
        });
}

QList<QPair<QByteArray, QByteArray>> SupabaseAuthClient::defaultHeaders(const std::optional<QString> &accessToken) const
{
    return {{QByteArrayLiteral("apikey"), m_config.anonKey().toUtf8()},
            {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")},
            {QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + accessToken.value_or(m_config.anonKey()).toUtf8()}};
}

std::optional<QUrl> SupabaseAuthClient::endpointURL(const QString &path, const QueryItems &query) const
{
    QUrl url = SupabaseConfig::appendingPath(m_config.projectURL(), path);
    if (!query.isEmpty())
        url = SupabaseConfig::withQuery(url, query);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

QFuture<AccountHttpReply> SupabaseAuthClient::send(const QByteArray &method, const std::optional<QUrl> &url,
                                                   const std::optional<QString> &accessToken,
                                                   const std::optional<QJsonObject> &body)
{
    std::optional<QByteArray> bytes;
    if (body)
        bytes = QJsonDocument(*body).toJson(QJsonDocument::Compact);
    return sendBytes(method, url, accessToken, bytes);
}

QFuture<AccountHttpReply> SupabaseAuthClient::sendBytes(const QByteArray &method, const std::optional<QUrl> &url,
                                                        const std::optional<QString> &accessToken,
                                                        const std::optional<QByteArray> &body,
                                                        const QList<QPair<QByteArray, QByteArray>> &extraHeaders)
{
    auto promise = std::make_shared<QPromise<AccountHttpReply>>();
    QFuture<AccountHttpReply> future = promise->future();
    promise->start();
    if (!url) {
        promise->setException(std::make_exception_ptr(AuthError::invalidURL()));
        promise->finish();
        return future;
    }

    QNetworkRequest request(*url);
    for (const auto &[name, value] : defaultHeaders(accessToken))
        request.setRawHeader(name, value);
    for (const auto &[name, value] : extraHeaders)
        request.setRawHeader(name, value);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    QNetworkReply *reply =
        body ? m_network->sendCustomRequest(request, method, *body) : m_network->sendCustomRequest(request, method);

    auto state = std::make_shared<ReplyState>();
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, reply, [reply, state] {
        state->timedOut = true;
        reply->abort();
    });
    timer->start(m_timeout);
    const auto limit = [reply, state](qint64 received, qint64 total) {
        if ((received > maximumBodySize || total > maximumBodySize) && !state->tooLarge) {
            state->tooLarge = true;
            reply->abort();
        }
    };
    connect(reply, &QNetworkReply::downloadProgress, reply, limit);
    // Qt reports progress at most once per interval, and at the end: what has
    // come is also measured as it comes, so a body over the limit is cut off
    // at once, also one that then stalls without ending.
    connect(reply, &QNetworkReply::readyRead, reply, [reply, limit] { limit(reply->bytesAvailable(), -1); });
    // Runs once, also when an abort above finishes the reply at once.
    connect(reply, &QNetworkReply::finished, reply, [reply, state, promise] {
        reply->deleteLater();
        if (state->finished)
            return;
        state->finished = true;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (state->timedOut) {
            promise->setException(std::make_exception_ptr(AccountTransportError::timedOut()));
        } else if (status.isValid() && (state->tooLarge || !isTransportFailure(reply->error()))) {
            AccountHttpReply result;
            result.status = status.toInt();
            if (!state->tooLarge)
                result.body = reply->readAll();
            result.bodyTooLarge = state->tooLarge || result.body.size() > maximumBodySize;
            if (result.bodyTooLarge)
                result.body.clear();
            promise->addResult(result);
        } else if (reply->error() != QNetworkReply::NoError) {
            promise->setException(std::make_exception_ptr(AccountTransportError(reply->error(), reply->errorString())));
        } else {
            promise->setException(std::make_exception_ptr(AuthError::networkError(QStringLiteral("Invalid HTTP response"))));
        }
        promise->finish();
    });
    return future;
}

template <typename Record>
QFuture<Record> SupabaseAuthClient::sendForRecord(const QByteArray &method, const std::optional<QUrl> &url,
                                                  const std::optional<QString> &accessToken,
                                                  const std::optional<QJsonObject> &body, const QString &fallback)
{
    return send(method, url, accessToken, body).then(this, [fallback](const AccountHttpReply &reply) {
        if (reply.status != 200)
            throw AuthError::serverError(reply.status, accountReplyText(reply).value_or(fallback));
        if (reply.bodyTooLarge)
            throw AccountDecodingError(QStringLiteral("the reply is larger than the limit"));
        return decodeAccountRecord<Record>(reply.body);
    });
}

QFuture<void> SupabaseAuthClient::sendExpectingSuccess(const QByteArray &method, const std::optional<QUrl> &url,
                                                       const std::optional<QString> &accessToken,
                                                       const QByteArray &body, const QString &fallback)
{
    return sendBytes(method, url, accessToken, body).then(this, [fallback](const AccountHttpReply &reply) {
        if (reply.status < 200 || reply.status > 299)
            throw AuthError::serverError(reply.status, accountReplyText(reply).value_or(fallback));
    });
}

std::optional<QString> accountReplyText(const AccountHttpReply &reply)
{
    if (reply.bodyTooLarge)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(reply.body);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}
