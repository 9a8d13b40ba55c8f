#include "Account/SupabaseAuthClient.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QStringDecoder>
#include <QTimer>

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

QFuture<SupabaseUser> SupabaseAuthClient::updateAuthUser(const QUrl &url, const QJsonObject &body,
                                                         const QString &accessToken)
{
    return sendForRecord<SupabaseUser>("PUT", url, accessToken, body, QStringLiteral("Profile update failed"));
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
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    QNetworkReply *reply = body
        ? m_network->sendCustomRequest(request, method, QJsonDocument(*body).toJson(QJsonDocument::Compact))
        : m_network->sendCustomRequest(request, method);

    auto state = std::make_shared<ReplyState>();
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, reply, [reply, state] {
        state->timedOut = true;
        reply->abort();
    });
    timer->start(m_timeout);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, state](qint64 received, qint64 total) {
        if ((received > maximumBodySize || total > maximumBodySize) && !state->tooLarge) {
            state->tooLarge = true;
            reply->abort();
        }
    });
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
