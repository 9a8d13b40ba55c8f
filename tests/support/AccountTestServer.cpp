#include "AccountTestServer.h"

#include <QDateTime>
#include <QHostAddress>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <QUuid>

#include <memory>

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    default:
        return "Reply";
    }
}

AccountTestServer::Reply unauthorized()
{
    return AccountTestServer::Reply::json(
        401, {{QStringLiteral("code"), 401}, {QStringLiteral("msg"), QStringLiteral("invalid JWT")}});
}

} // namespace

std::optional<QByteArray> AccountTestServer::Request::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

std::optional<QString> AccountTestServer::Request::bearer() const
{
    const std::optional<QByteArray> value = header("Authorization");
    if (!value || !value->startsWith("Bearer "))
        return std::nullopt;
    return QString::fromUtf8(value->mid(7));
}

std::optional<QString> AccountTestServer::Request::queryItem(const QString &name) const
{
    const QUrlQuery items(query);
    if (!items.hasQueryItem(name))
        return std::nullopt;
    return items.queryItemValue(name, QUrl::FullyDecoded);
}

QJsonObject AccountTestServer::Request::json() const
{
    return QJsonDocument::fromJson(body).object();
}

AccountTestServer::Reply AccountTestServer::Reply::json(int status, const QJsonObject &object)
{
    return Reply{status,
                 QJsonDocument(object).toJson(QJsonDocument::Compact),
                 {{"Content-Type", "application/json"}},
                 0,
                 true};
}

AccountTestServer::Reply AccountTestServer::Reply::text(int status, const QByteArray &text)
{
    return Reply{status, text, {{"Content-Type", "text/plain; charset=utf-8"}}, 0, true};
}

AccountTestServer::Reply AccountTestServer::Reply::redirect(const QString &location, int status)
{
    return Reply{status, {}, {{"Location", location.toUtf8()}}, 0, true};
}

QJsonObject AccountTestServer::User::json() const
{
    QJsonObject object{{QStringLiteral("id"), id},
                       {QStringLiteral("aud"), QStringLiteral("authenticated")},
                       {QStringLiteral("user_metadata"), userMetadata}};
    if (email)
        object.insert(QStringLiteral("email"), *email);
    if (newEmail)
        object.insert(QStringLiteral("new_email"), *newEmail);
    if (createdAt)
        object.insert(QStringLiteral("created_at"), *createdAt);
    return object;
}

AccountTestServer::AccountTestServer(std::function<double()> now) : m_now(std::move(now))
{
    if (!m_now)
        m_now = [] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; };
    m_server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection())
            accept(socket);
    });
    route("GET", QStringLiteral("/auth/v1/user"), [this](const Request &request) { return getUser(request); });
    route("POST", QStringLiteral("/auth/v1/token"), [this](const Request &request) { return token(request); });
    route("POST", QStringLiteral("/auth/v1/logout"), [this](const Request &request) { return logout(request); });
    route("GET", QStringLiteral("/login"), [this](const Request &request) { return login(request); });
}

AccountTestServer::~AccountTestServer() = default;

QUrl AccountTestServer::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()));
}

void AccountTestServer::route(const QByteArray &method, const QString &path, Handler handler)
{
    m_routes.insert({method, path}, std::move(handler));
}

void AccountTestServer::setFault(const QString &path, const Reply &reply, int times)
{
    m_faults.insert(path, Fault{reply, times});
}

void AccountTestServer::clearFaults()
{
    m_faults.clear();
}

void AccountTestServer::addUser(const User &user)
{
    m_users.insert(user.id, user);
}

std::optional<AccountTestServer::User> AccountTestServer::user(const QString &id) const
{
    const auto it = m_users.constFind(id);
    if (it == m_users.constEnd())
        return std::nullopt;
    return *it;
}

AccountTestServer::Grant AccountTestServer::signIn(const QString &userId)
{
    m_sessions.append(Session{userId, false});
    return grantFor(int(m_sessions.size() - 1));
}

AccountTestServer::Grant AccountTestServer::grantFor(int session)
{
    const int serial = m_nextToken++;
    const QString unique = QUuid::createUuid().toString(QUuid::Id128);
    Grant grant{QStringLiteral("access-%1-%2").arg(serial).arg(unique),
                QStringLiteral("refresh-%1-%2").arg(serial).arg(unique), m_grantLifetime};
    m_accessTokens.insert(grant.accessToken, AccessToken{session, m_now() + double(m_grantLifetime.value_or(3600))});
    m_refreshTokens.insert(grant.refreshToken, RefreshToken{session, false});
    m_issuedTokens << grant.accessToken << grant.refreshToken;
    return grant;
}

bool AccountTestServer::isAccessTokenValid(const QString &token) const
{
    const auto it = m_accessTokens.constFind(token);
    return it != m_accessTokens.constEnd() && m_now() < it->expiresAt && !m_sessions.at(it->session).ended;
}

QList<AccountTestServer::Request> AccountTestServer::requests(const QString &path) const
{
    QList<Request> matching;
    for (const Request &request : m_requests) {
        if (request.path == path)
            matching.append(request);
    }
    return matching;
}

void AccountTestServer::accept(QTcpSocket *socket)
{
    auto buffer = std::make_shared<QByteArray>();
    auto handled = std::make_shared<bool>(false);
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer, handled] {
        buffer->append(socket->readAll());
        if (*handled)
            return;
        const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QList<QByteArray> lines = buffer->left(headerEnd).split('\n');
        Request request;
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.target = QString::fromUtf8(requestLine.value(1));
        const qsizetype question = request.target.indexOf(QLatin1Char('?'));
        request.path = QUrl::fromPercentEncoding(request.target.left(question < 0 ? request.target.size() : question)
                                                     .toUtf8());
        request.query = question < 0 ? QString() : request.target.mid(question + 1);
        qint64 length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            QByteArray line = lines.at(i);
            if (line.endsWith('\r'))
                line.chop(1);
            const qsizetype colon = line.indexOf(':');
            if (colon < 0)
                continue;
            QByteArray value = line.mid(colon + 1);
            while (value.startsWith(' '))
                value.remove(0, 1);
            request.headers.append({line.left(colon), value});
            if (line.left(colon).compare("Content-Length", Qt::CaseInsensitive) == 0)
                length = value.trimmed().toLongLong();
        }
        if (buffer->size() < headerEnd + 4 + length)
            return;
        request.body = buffer->mid(headerEnd + 4, length);
        *handled = true;
        m_requests.append(request);
        send(socket, answer(request));
    });
}

AccountTestServer::Reply AccountTestServer::answer(const Request &request)
{
    const auto fault = m_faults.find(request.path);
    if (fault != m_faults.end()) {
        const Reply reply = fault->reply;
        if (fault->remaining > 0 && --fault->remaining == 0)
            m_faults.erase(fault);
        return reply;
    }
    const auto route = m_routes.constFind({request.method, request.path});
    if (route == m_routes.constEnd())
        return Reply::text(404, "No such endpoint");
    Reply reply = (*route)(request);
    reply.delayMs += m_latency.value(request.path);
    return reply;
}

void AccountTestServer::send(QTcpSocket *socket, const Reply &reply)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    for (const auto &[name, value] : reply.headers)
        head += name + ": " + value + "\r\n";
    if (reply.sendLength)
        head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    const QPointer<QTcpSocket> target(socket);
    QTimer::singleShot(reply.delayMs, socket, [target, head, body = reply.body] {
        if (!target)
            return;
        target->write(head);
        target->write(body);
        target->disconnectFromHost();
    });
}

bool AccountTestServer::hasAnonKey(const Request &request) const
{
    return request.header("apikey") == anonKey().toUtf8();
}

std::optional<int> AccountTestServer::sessionOf(const Request &request) const
{
    const std::optional<QString> token = request.bearer();
    if (!token || !isAccessTokenValid(*token))
        return std::nullopt;
    return m_accessTokens.value(*token).session;
}

AccountTestServer::Reply AccountTestServer::getUser(const Request &request)
{
    const std::optional<int> session = sessionOf(request);
    if (!hasAnonKey(request) || !session)
        return unauthorized();
    const std::optional<User> found = user(m_sessions.at(*session).userId);
    if (!found)
        return Reply::json(404, {{QStringLiteral("msg"), QStringLiteral("User not found")}});
    return Reply::json(200, found->json());
}

AccountTestServer::Reply AccountTestServer::token(const Request &request)
{
    if (!hasAnonKey(request))
        return unauthorized();
    if (request.queryItem(QStringLiteral("grant_type")) != QStringLiteral("refresh_token"))
        return Reply::json(400, {{QStringLiteral("error"), QStringLiteral("unsupported_grant_type")}});
    const QString presented = request.json().value(QStringLiteral("refresh_token")).toString();
    const auto it = m_refreshTokens.find(presented);
    if (it == m_refreshTokens.end() || it->used || m_sessions.at(it->session).ended)
        return Reply::json(400, {{QStringLiteral("error"), QStringLiteral("invalid_grant")},
                                 {QStringLiteral("error_description"),
                                  QStringLiteral("Invalid Refresh Token: Already Used")}});
    it->used = true;
    const int session = it->session;
    const Grant grant = grantFor(session);
    QJsonObject object{{QStringLiteral("access_token"), grant.accessToken},
                       {QStringLiteral("token_type"), QStringLiteral("bearer")},
                       {QStringLiteral("refresh_token"), grant.refreshToken}};
    if (grant.expiresIn)
        object.insert(QStringLiteral("expires_in"), *grant.expiresIn);
    if (const std::optional<User> owner = user(m_sessions.at(session).userId))
        object.insert(QStringLiteral("user"), owner->json());
    return Reply::json(200, object);
}

AccountTestServer::Reply AccountTestServer::logout(const Request &request)
{
    const std::optional<int> session = sessionOf(request);
    if (!hasAnonKey(request) || !session)
        return unauthorized();
    m_sessions[*session].ended = true;
    return Reply{204, {}, {}, 0, true};
}

AccountTestServer::Reply AccountTestServer::login(const Request &request)
{
    const QString redirectTo = request.queryItem(QStringLiteral("redirect_to")).value_or(QString());
    if (redirectTo.isEmpty())
        return Reply::text(400, "redirect_to is missing");
    QList<QPair<QString, QString>> entries;
    if (m_portalUser) {
        const Grant grant = signIn(*m_portalUser);
        entries << QPair<QString, QString>{QStringLiteral("access_token"), grant.accessToken}
                << QPair<QString, QString>{QStringLiteral("refresh_token"), grant.refreshToken}
                << QPair<QString, QString>{QStringLiteral("token_type"), QStringLiteral("bearer")};
        if (grant.expiresIn)
            entries << QPair<QString, QString>{QStringLiteral("expires_in"), QString::number(*grant.expiresIn)};
        entries << m_portalExtras;
    } else {
        entries << QPair<QString, QString>{QStringLiteral("error"), QStringLiteral("access_denied")}
                << QPair<QString, QString>{QStringLiteral("error_description"),
                                           QStringLiteral("Sign in was cancelled")};
    }
    if (const std::optional<QString> state = request.queryItem(QStringLiteral("state")))
        entries << QPair<QString, QString>{QStringLiteral("state"), *state};
    QStringList fragment;
    for (const auto &[name, value] : entries)
        fragment << name + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value));
    return Reply::redirect(redirectTo + QLatin1Char('#') + fragment.join(QLatin1Char('&')));
}
