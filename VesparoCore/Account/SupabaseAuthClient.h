#pragma once

#include "Account/AccountRecords.h"
#include "Account/AuthError.h"
#include "Account/SupabaseConfig.h"

#include <QFuture>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;

// What came back from the service, before an operation looked at it.
struct AccountHttpReply {
    int status = 0;
    QByteArray body;
    // The body went past the size limit and was cut off: it counts as
    // unreadable, like a body that is not UTF-8.
    bool bodyTooLarge = false;
};

// The one client of the hosted account service. It keeps no session of its
// own: every operation sends one request with the token it is given, never
// retries, and ends its future with the decoded record or a failure:
// AuthError, AccountTransportError (no HTTP reply: no connection, time-out,
// a failed secure connection) or AccountDecodingError. No cookies are kept,
// nothing is cached and redirects are not followed (a 3xx is a status like
// any other). Logs nothing.
//
// Lives on the main thread: operations are called there and their futures
// finish there.
class SupabaseAuthClient : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds standardTimeout = std::chrono::seconds(60);
    static constexpr qint64 maximumBodySize = 1024 * 1024;

    explicit SupabaseAuthClient(SupabaseConfig config, std::chrono::milliseconds timeout = standardTimeout,
                                QObject *parent = nullptr);
    ~SupabaseAuthClient() override;

    const SupabaseConfig &config() const { return m_config; }

    // "GET auth/v1/user" with the user's token.
    QFuture<SupabaseUser> getUser(const QString &accessToken);
    // "POST auth/v1/token?grant_type=refresh_token": a new grant.
    QFuture<SupabaseSession> refreshToken(const QString &refreshToken);
    // "POST auth/v1/logout", best effort: the future always finishes
    // normally, whatever the service or the network did.
    QFuture<void> signOut(const QString &accessToken);

    // "apikey", "Content-Type" and "Authorization": "Bearer " and the token
    // when one is given (also an empty one), else the anonymous key.
    QList<QPair<QByteArray, QByteArray>> defaultHeaders(const std::optional<QString> &accessToken) const;

private:
    using QueryItems = QList<QPair<QString, QString>>;

    // "PUT" to a user address (with a query where the caller needs one).
    QFuture<SupabaseUser> updateAuthUser(const QUrl &url, const QJsonObject &body, const QString &accessToken);

    // The project address with `path` appended and the query set; none when
    // no address can be formed.
    std::optional<QUrl> endpointURL(const QString &path, const QueryItems &query = {}) const;

    // Sends one request through the frame (headers, time-out, size limit).
    // Fails with AccountTransportError, or AuthError::networkError when the
    // reply is not an HTTP reply.
    QFuture<AccountHttpReply> send(const QByteArray &method, const std::optional<QUrl> &url,
                                   const std::optional<QString> &accessToken,
                                   const std::optional<QJsonObject> &body);

    // The standard check: 200 decodes the record; any other status is a
    // serverError with the body text, or `fallback` when it is unreadable.
    template <typename Record>
    QFuture<Record> sendForRecord(const QByteArray &method, const std::optional<QUrl> &url,
                                  const std::optional<QString> &accessToken, const std::optional<QJsonObject> &body,
                                  const QString &fallback);

    SupabaseConfig m_config;
    std::chrono::milliseconds m_timeout;
    QNetworkAccessManager *m_network;
};

// The body as UTF-8 text, or none when it is not (or was cut off).
std::optional<QString> accountReplyText(const AccountHttpReply &reply);
