#pragma once

#include "Account/SupabaseConfig.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <functional>
#include <optional>

class QTcpSocket;

// A stand-in for the hosted account service and its web portal, listening
// on a free port of 127.0.0.1 and answering from the test's own event loop
// (so tests wait by running it). It keeps users and sessions: access tokens
// that expire by the clock it is given, single-use refresh tokens that
// rotate, logout. The portal's "login" page signs in the chosen user and
// redirects to the "redirect_to" address with the tokens and the "state" it
// was given. Every request is recorded.
//
// Account operations: profile updates, e-mail changes that stay pending
// until confirmed (or cancelled), passwords kept hashed with password
// sign-in, reset mails recorded, devices with their sessions, account
// deletion (the typed address compared trimmed and in any case), dictionary
// rows owned by the token's user, and support tickets with reference codes.
//
// To serve another endpoint, add a route; to make one misbehave, set a fault
// on its path (any status and body, a delay, no length).
class AccountTestServer {
public:
    struct Request {
        QByteArray method;
        QString path;   // decoded, without the query
        QString target; // as sent: path and query
        QString query;  // as sent, without "?"
        QList<QPair<QByteArray, QByteArray>> headers; // as sent, in order
        QByteArray body;

        // The value as sent (case-insensitive name), none when absent.
        std::optional<QByteArray> header(const QByteArray &name) const;
        // The bearer token of "Authorization", none without "Bearer ".
        std::optional<QString> bearer() const;
        // A query item's decoded value.
        std::optional<QString> queryItem(const QString &name) const;
        QJsonObject json() const;
    };

    struct Reply {
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        // The reply is sent this long after the request came in.
        int delayMs = 0;
        // Without a length, the body does not end for the client: the
        // connection stays open after it until the client closes it, as a
        // stream that stalls would keep it. (A body ended by closing the
        // connection makes Qt send a request without a body of its own
        // again, at times after it delivered the reply.)
        bool sendLength = true;

        static Reply json(int status, const QJsonObject &object);
        static Reply text(int status, const QByteArray &text);
        static Reply redirect(const QString &location, int status = 302);
    };
    using Handler = std::function<Reply(const Request &)>;

    struct User {
        QString id;
        std::optional<QString> email;
        QJsonObject userMetadata;
        std::optional<QString> newEmail;
        std::optional<QString> createdAt;

        QJsonObject json() const;
    };

    struct Grant {
        QString accessToken;
        QString refreshToken;
        std::optional<qint64> expiresIn;
    };

    struct ResetMail {
        QString email;
        QString redirectTo;
    };

    struct Device {
        QString id;
        QString userId;
        QString sessionId;
        QString deviceHash;
        QString deviceLabel;
        bool revoked = false;
    };

    struct Ticket {
        QJsonObject body;
        // The user of the bearer token; none for the anonymous key.
        std::optional<QString> userId;
        QString referenceCode;
    };

    // `now`: seconds since 1970 (the wall clock when not given).
    explicit AccountTestServer(std::function<double()> now = {});
    ~AccountTestServer();
    AccountTestServer(const AccountTestServer &) = delete;
    AccountTestServer &operator=(const AccountTestServer &) = delete;

    bool isListening() const { return m_server.isListening(); }
    // "http://127.0.0.1:<port>", the base of the service and of the portal.
    QUrl url() const;
    QString anonKey() const { return QStringLiteral("test-anon-key"); }
    SupabaseConfig config() const { return SupabaseConfig(url(), anonKey(), url()); }

    // Replaces or adds the handler of one method and path.
    void route(const QByteArray &method, const QString &path, Handler handler);
    // Every request to `path` gets `reply` instead, the next `times` times
    // (or until cleared).
    void setFault(const QString &path, const Reply &reply, int times = -1);
    void clearFaults();
    // The routes' replies to `path` come this much later (0: at once).
    void setLatency(const QString &path, int ms) { m_latency.insert(path, ms); }

    void addUser(const User &user);
    std::optional<User> user(const QString &id) const;
    // A new session of the user, as a sign-in on the portal makes it.
    Grant signIn(const QString &userId);
    // The "expires_in" of new grants; none leaves the key out (the tokens
    // then live 3600 s).
    void setGrantLifetime(std::optional<qint64> seconds) { m_grantLifetime = seconds; }
    // Who signs in on the "login" page; none makes the page return an error.
    void setPortalUser(const std::optional<QString> &userId) { m_portalUser = userId; }
    // Extra fragment entries of the login page's return (such as "type").
    void setPortalExtras(const QList<QPair<QString, QString>> &extras) { m_portalExtras = extras; }
    bool isAccessTokenValid(const QString &token) const;

    // Stored as a salted hash only.
    void setPassword(const QString &userId, const QString &password);
    bool passwordMatches(const QString &userId, const QString &password) const;
    // The pending new address becomes the sign-in address.
    void confirmEmailChange(const QString &userId);
    QList<ResetMail> resetMails() const { return m_resetMails; }
    // The requests to the user endpoint that changed something.
    int userUpdates() const { return m_userUpdates; }

    // Adds a device row of another computer; returns its row id.
    QString addDevice(const QString &userId, const QString &sessionId, const QString &label);
    // All rows, revoked ones included.
    QList<Device> devices() const { return m_devices; }
    void revokeDeviceSession(const QString &sessionId);

    // The dictionary rows by id, as last written, with their owner.
    QMap<QString, QJsonObject> snippetRows() const { return m_snippets; }
    void putSnippetRow(const QJsonObject &row) { m_snippets.insert(row.value(QStringLiteral("id")).toString(), row); }
    QList<Ticket> tickets() const { return m_tickets; }
    // Every token handed out so far.
    QStringList issuedTokens() const { return m_issuedTokens; }

    QList<Request> requests() const { return m_requests; }
    QList<Request> requests(const QString &path) const;
    void clearRequests() { m_requests.clear(); }

private:
    struct Fault {
        Reply reply;
        int remaining;
    };
    struct Session {
        QString userId;
        bool ended = false;
    };
    struct AccessToken {
        int session;
        double expiresAt;
    };
    struct RefreshToken {
        int session;
        bool used = false;
    };

    void accept(QTcpSocket *socket);
    Reply answer(const Request &request);
    void send(QTcpSocket *socket, const Reply &reply);
    Grant grantFor(int session);
    // The live session of a request's valid access token, if any.
    std::optional<int> sessionOf(const Request &request) const;
    bool hasAnonKey(const Request &request) const;

    Reply getUser(const Request &request);
    Reply token(const Request &request);
    Reply logout(const Request &request);
    Reply login(const Request &request);
    Reply passwordGrant(const Request &request);
    Reply updateUser(const Request &request);
    Reply recover(const Request &request);
    Reply cancelEmailChange(const Request &request);
    Reply manageDevices(const Request &request);
    Reply deleteAccount(const Request &request);
    Reply upsertSnippets(const Request &request);
    Reply submitTicket(const Request &request);
    std::optional<QString> userOf(const Request &request) const;
    QJsonArray deviceList(const QString &userId, const QString &callerSessionId) const;
    static QByteArray passwordHash(const QString &userId, const QString &password);

    std::function<double()> m_now;
    QTcpServer m_server;
    QMap<QPair<QByteArray, QString>, Handler> m_routes;
    QHash<QString, Fault> m_faults;
    QHash<QString, int> m_latency;
    QMap<QString, User> m_users;
    QList<Session> m_sessions;
    QHash<QString, AccessToken> m_accessTokens;
    QHash<QString, RefreshToken> m_refreshTokens;
    QStringList m_issuedTokens;
    std::optional<qint64> m_grantLifetime = 3600;
    std::optional<QString> m_portalUser;
    QList<QPair<QString, QString>> m_portalExtras;
    QList<Request> m_requests;
    int m_nextToken = 1;
    QHash<QString, QByteArray> m_passwordHashes;
    QList<ResetMail> m_resetMails;
    int m_userUpdates = 0;
    QList<Device> m_devices;
    QMap<QString, QJsonObject> m_snippets;
    QList<Ticket> m_tickets;
};
