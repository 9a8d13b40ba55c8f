#pragma once

#include "Account/SupabaseConfig.h"

#include <QByteArray>
#include <QHash>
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
        // Without a length, the body ends when the connection closes.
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
};
