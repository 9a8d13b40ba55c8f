#pragma once

#include "Account/AccountRecords.h"
#include "Account/AuthError.h"
#include "Account/SupabaseConfig.h"
#include "TextProcessing/DictionaryEntry.h"

#include <QDateTime>
#include <QFuture>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;

// A support request or feedback ticket as the support sheet files it. The
// texts go out unchanged; the three optional ones are left out when empty.
struct SupportTicketRequest {
    QString name;
    QString email;
    QString category;
    QString subject;
    QString message;
    std::optional<QString> appVersion;
    std::optional<QString> osVersion;
    std::optional<QString> deviceInfo;
    QString priority;
    QString source;
};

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

    // Profile, e-mail and password. The texts are sent as given.

    // "PUT auth/v1/user" with {"data": {"full_name": name}}.
    QFuture<SupabaseUser> updateProfile(const QString &fullName, const QString &accessToken);
    // "PUT auth/v1/user" with {"email": ...}; "redirect_to" carries the page
    // the confirmation link leads to, when one is given.
    QFuture<SupabaseUser> updateEmail(const QString &email, const QString &accessToken,
                                      const std::optional<QUrl> &emailRedirectTo);
    // "PUT auth/v1/user" with {"password": ...}.
    QFuture<SupabaseUser> updatePassword(const QString &password, const QString &accessToken);
    // "POST rest/v1/rpc/cancel_pending_email_change" with "{}"; any 2xx.
    QFuture<void> cancelPendingEmailChange(const QString &accessToken);
    // "POST auth/v1/token?grant_type=password" with the anonymous key;
    // exactly 200 is a grant.
    QFuture<SupabaseSession> signInWithPassword(const QString &email, const QString &password);
    // The same sign-in, its grant dropped: proves the password only.
    QFuture<void> verifyPassword(const QString &email, const QString &password);
    // "POST auth/v1/recover?redirect_to=..." with the anonymous key; any 2xx.
    QFuture<void> resetPasswordForEmail(const QString &email, const QUrl &redirectTo);

    // "POST functions/v1/manage-device-sessions". Absent values are left out
    // of the body. A reply saying `revoked` fails with
    // AuthError::unauthenticated; otherwise a 2xx or `ok` is the result.
    QFuture<DeviceSessionsResult> manageDeviceSessions(const QString &action, const QString &accessToken,
                                                       const std::optional<QString> &deviceHash,
                                                       const std::optional<QString> &sessionId,
                                                       const std::optional<QString> &deviceLabel,
                                                       const std::optional<QString> &targetSessionId);

    // "POST functions/v1/delete-account" with the confirmation text exactly as
    // given. Whatever the status, only a reply saying `ok` or `deleted` is a
    // success.
    QFuture<DeleteAccountResult> deleteAccount(const QString &confirmEmail, const QString &accessToken);

    // "POST rest/v1/dictionary_snippets": every entry as one row of the
    // user's, merged by "id" on the service ("Prefer: resolution=merge-
    // duplicates"). An empty list sends nothing. Any 2xx succeeds.
    QFuture<void> backupSnippets(const QList<DictionaryEntry> &entries, const QString &userId,
                                 const QString &accessToken);
    // One row as it is sent; `updatedAt` in UTC, whole seconds.
    static QJsonObject snippetRow(const DictionaryEntry &entry, const QString &userId, const QDateTime &updatedAt);

    // "POST rest/v1/rpc/submit_support_ticket", with the user's token or,
    // without one, the anonymous key. The decoded reply is returned whatever
    // the status, also when it says `ok` false.
    QFuture<SupportTicketSubmitResult> submitSupportTicket(const SupportTicketRequest &ticket,
                                                           const std::optional<QString> &accessToken);

    // "apikey", "Content-Type" and "Authorization": "Bearer " and the token
    // when one is given (also an empty one), else the anonymous key.
    QList<QPair<QByteArray, QByteArray>> defaultHeaders(const std::optional<QString> &accessToken) const;

private:
    using QueryItems = QList<QPair<QString, QString>>;

    // "PUT" to a user address (with a query where the caller needs one).
    QFuture<SupabaseUser> updateAuthUser(const std::optional<QUrl> &url, const QJsonObject &body, const QString &accessToken);

    // The project address with `path` appended and the query set; none when
    // no address can be formed.
    std::optional<QUrl> endpointURL(const QString &path, const QueryItems &query = {}) const;

    // Sends one request through the frame (headers, time-out, size limit).
    // Fails with AccountTransportError, or AuthError::networkError when the
    // reply is not an HTTP reply.
    QFuture<AccountHttpReply> send(const QByteArray &method, const std::optional<QUrl> &url,
                                   const std::optional<QString> &accessToken,
                                   const std::optional<QJsonObject> &body);
    // The same with a body of any JSON text and headers beyond the default ones.
    QFuture<AccountHttpReply> sendBytes(const QByteArray &method, const std::optional<QUrl> &url,
                                        const std::optional<QString> &accessToken,
                                        const std::optional<QByteArray> &body,
                                        const QList<QPair<QByteArray, QByteArray>> &extraHeaders = {});
    // Any 2xx succeeds without reading the body; any other status is a
    // serverError with the body text or `fallback`.
    QFuture<void> sendExpectingSuccess(const QByteArray &method, const std::optional<QUrl> &url,
                                       const std::optional<QString> &accessToken, const QByteArray &body,
                                       const QString &fallback);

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
