#include "AccountTestServer.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QHostAddress>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <QUuid>

#include <algorithm>
#include <memory>
#include <utility>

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
    route("PUT", QStringLiteral("/auth/v1/user"), [this](const Request &request) { return updateUser(request); });
    route("POST", QStringLiteral("/auth/v1/recover"), [this](const Request &request) { return recover(request); });
    route("POST", QStringLiteral("/rest/v1/rpc/cancel_pending_email_change"),
          [this](const Request &request) { return cancelEmailChange(request); });
    route("POST", QStringLiteral("/functions/v1/manage-device-sessions"),
          [this](const Request &request) { return manageDevices(request); });
    route("POST", QStringLiteral("/functions/v1/delete-account"),
          [this](const Request &request) { return deleteAccount(request); });
    route("POST", QStringLiteral("/rest/v1/dictionary_snippets"),
          [this](const Request &request) { return upsertSnippets(request); });
    route("POST", QStringLiteral("/rest/v1/rpc/submit_support_ticket"),
          [this](const Request &request) { return submitTicket(request); });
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
    QTimer::singleShot(reply.delayMs, socket, [target, head, body = reply.body, ends = reply.sendLength] {
        if (!target)
            return;
        target->write(head);
        target->write(body);
        if (!ends)
            return;
        // Closed a little later: a connection closed before the client has
        // seen its own request go out makes the client send it again.
        QTimer::singleShot(100, target, [target] {
            if (target)
                target->disconnectFromHost();
        });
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
    if (request.queryItem(QStringLiteral("grant_type")) == QStringLiteral("password"))
        return passwordGrant(request);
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

// Account operations

QByteArray AccountTestServer::passwordHash(const QString &userId, const QString &password)
{
    return QCryptographicHash::hash((userId + QLatin1Char(':') + password).toUtf8(), QCryptographicHash::Sha256);
}

void AccountTestServer::setPassword(const QString &userId, const QString &password)
{
    m_passwordHashes.insert(userId, passwordHash(userId, password));
}

bool AccountTestServer::passwordMatches(const QString &userId, const QString &password) const
{
    return m_passwordHashes.value(userId) == passwordHash(userId, password);
}

void AccountTestServer::confirmEmailChange(const QString &userId)
{
    auto it = m_users.find(userId);
    if (it == m_users.end() || !it->newEmail)
        return;
    it->email = it->newEmail;
    it->newEmail.reset();
}

QString AccountTestServer::addDevice(const QString &userId, const QString &sessionId, const QString &label)
{
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_devices.append(Device{id, userId, sessionId, QStringLiteral("other-computer-hash"), label, false});
    return id;
}

void AccountTestServer::revokeDeviceSession(const QString &sessionId)
{
    for (Device &device : m_devices) {
        if (device.sessionId == sessionId)
            device.revoked = true;
    }
}

std::optional<QString> AccountTestServer::userOf(const Request &request) const
{
    const std::optional<int> session = sessionOf(request);
    if (!hasAnonKey(request) || !session)
        return std::nullopt;
    const QString userId = m_sessions.at(*session).userId;
    if (!m_users.contains(userId))
        return std::nullopt;
    return userId;
}

AccountTestServer::Reply AccountTestServer::passwordGrant(const Request &request)
{
    const QJsonObject body = request.json();
    const QString email = body.value(QStringLiteral("email")).toString();
    const QString password = body.value(QStringLiteral("password")).toString();
    for (const User &candidate : std::as_const(m_users)) {
        if (candidate.email && candidate.email->compare(email, Qt::CaseInsensitive) == 0
            && passwordMatches(candidate.id, password)) {
            const Grant grant = signIn(candidate.id);
            QJsonObject object{{QStringLiteral("access_token"), grant.accessToken},
                               {QStringLiteral("token_type"), QStringLiteral("bearer")},
                               {QStringLiteral("refresh_token"), grant.refreshToken},
                               {QStringLiteral("user"), candidate.json()}};
            if (grant.expiresIn)
                object.insert(QStringLiteral("expires_in"), *grant.expiresIn);
            return Reply::json(200, object);
        }
    }
    return Reply::json(400, {{QStringLiteral("error"), QStringLiteral("invalid_grant")},
                             {QStringLiteral("error_description"), QStringLiteral("Invalid login credentials")}});
}

AccountTestServer::Reply AccountTestServer::updateUser(const Request &request)
{
    const std::optional<QString> userId = userOf(request);
    if (!userId)
        return unauthorized();
    User &user = m_users[*userId];
    const QJsonObject body = request.json();
    if (body.contains(QStringLiteral("data"))) {
        const QJsonObject data = body.value(QStringLiteral("data")).toObject();
        for (auto it = data.begin(); it != data.end(); ++it)
            user.userMetadata.insert(it.key(), it.value());
    }
    if (body.contains(QStringLiteral("email"))) {
        const QString email = body.value(QStringLiteral("email")).toString();
        if (user.email && user.email->compare(email, Qt::CaseInsensitive) == 0)
            return Reply::json(422, {{QStringLiteral("error_code"), QStringLiteral("email_exists")},
                                     {QStringLiteral("msg"), QStringLiteral("Email address already registered")}});
        user.newEmail = email;
    }
    if (body.contains(QStringLiteral("password"))) {
        const QString password = body.value(QStringLiteral("password")).toString();
        if (passwordMatches(user.id, password))
            return Reply::json(422, {{QStringLiteral("error"),
                                      QStringLiteral("New password should be different from the old password.")}});
        setPassword(user.id, password);
    }
    ++m_userUpdates;
    return Reply::json(200, user.json());
}

AccountTestServer::Reply AccountTestServer::recover(const Request &request)
{
    if (!hasAnonKey(request))
        return unauthorized();
    m_resetMails.append(ResetMail{request.json().value(QStringLiteral("email")).toString(),
                                  request.queryItem(QStringLiteral("redirect_to")).value_or(QString())});
    return Reply::json(200, {});
}

AccountTestServer::Reply AccountTestServer::cancelEmailChange(const Request &request)
{
    const std::optional<QString> userId = userOf(request);
    if (!userId)
        return unauthorized();
    m_users[*userId].newEmail.reset();
    return Reply{204, {}, {}, 0, true};
}

QJsonArray AccountTestServer::deviceList(const QString &userId, const QString &callerSessionId) const
{
    QJsonArray rows;
    for (const Device &device : m_devices) {
        if (device.userId != userId || device.revoked)
            continue;
        rows.append(QJsonObject{{QStringLiteral("id"), device.id},
                                {QStringLiteral("session_id"), device.sessionId},
                                {QStringLiteral("device_hash"), device.deviceHash},
                                {QStringLiteral("device_label"), device.deviceLabel},
                                {QStringLiteral("platform"), QStringLiteral("linux")},
                                {QStringLiteral("last_seen_at"), QStringLiteral("2026-01-02T03:04:05Z")},
                                {QStringLiteral("created_at"), QStringLiteral("2026-01-01T00:00:00Z")},
                                {QStringLiteral("is_current"), device.sessionId == callerSessionId}});
    }
    return rows;
}

AccountTestServer::Reply AccountTestServer::manageDevices(const Request &request)
{
    const std::optional<QString> userId = userOf(request);
    if (!userId)
        return Reply::json(401, {{QStringLiteral("error"), QStringLiteral("Invalid JWT")}});
    const QJsonObject body = request.json();
    const QString action = body.value(QStringLiteral("action")).toString();
    const QString sessionId = body.value(QStringLiteral("session_id")).toString();
    const auto own = std::find_if(m_devices.begin(), m_devices.end(), [&](const Device &device) {
        return !sessionId.isEmpty() && device.userId == *userId && device.sessionId == sessionId;
    });
    if (own != m_devices.end() && own->revoked)
        return Reply::json(200, {{QStringLiteral("ok"), false}, {QStringLiteral("revoked"), true}});

    if (action == QLatin1String("register")) {
        const QString hash = body.value(QStringLiteral("device_hash")).toString();
        if (sessionId.isEmpty() || hash.isEmpty())
            return Reply::json(400, {{QStringLiteral("error"), QStringLiteral("session_id and device_hash are required")}});
        const QString label = body.value(QStringLiteral("device_label")).toString();
        if (own != m_devices.end()) {
            own->deviceHash = hash;
            own->deviceLabel = label;
        } else {
            m_devices.append(
                Device{QUuid::createUuid().toString(QUuid::WithoutBraces), *userId, sessionId, hash, label, false});
        }
    } else if (action == QLatin1String("revoke")) {
        const QString target = body.value(QStringLiteral("target_session_id")).toString();
        const auto row = std::find_if(m_devices.begin(), m_devices.end(), [&](const Device &device) {
            return device.userId == *userId && !target.isEmpty() && (device.sessionId == target || device.id == target);
        });
        if (row == m_devices.end())
            return Reply::json(404, {{QStringLiteral("error"), QStringLiteral("Device session not found")}});
        row->revoked = true;
    } else if (action == QLatin1String("revoke_others")) {
        for (Device &device : m_devices) {
            if (device.userId == *userId && device.sessionId != sessionId)
                device.revoked = true;
        }
    } else if (action != QLatin1String("list")) {
        return Reply::json(400, {{QStringLiteral("error"), QStringLiteral("Unknown action")}});
    }
    return Reply::json(200, {{QStringLiteral("ok"), true}, {QStringLiteral("sessions"), deviceList(*userId, sessionId)}});
}

AccountTestServer::Reply AccountTestServer::deleteAccount(const Request &request)
{
    const std::optional<QString> userId = userOf(request);
    if (!userId)
        return Reply::json(401, {{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("Invalid JWT")}});
    const QJsonObject body = request.json();
    const QString typed = body.value(QStringLiteral("confirm_email")).toString().trimmed();
    const User user = m_users.value(*userId);
    if (!user.email || typed.compare(*user.email, Qt::CaseInsensitive) != 0
        || body.value(QStringLiteral("acknowledge_local_data")) != QJsonValue(true))
        return Reply::json(400, {{QStringLiteral("ok"), false},
                                 {QStringLiteral("error"), QStringLiteral("The confirmation email does not match.")}});
    m_users.remove(*userId);
    for (Session &session : m_sessions) {
        if (session.userId == *userId)
            session.ended = true;
    }
    return Reply::json(200, {{QStringLiteral("ok"), true}, {QStringLiteral("deleted"), true}});
}

AccountTestServer::Reply AccountTestServer::upsertSnippets(const Request &request)
{
    const std::optional<QString> userId = userOf(request);
    if (!userId)
        return Reply::json(401, {{QStringLiteral("code"), QStringLiteral("PGRST301")},
                                 {QStringLiteral("message"), QStringLiteral("JWT expired")}});
    const bool merge = request.header("Prefer") == QByteArrayLiteral("resolution=merge-duplicates");
    const QJsonArray rows = QJsonDocument::fromJson(request.body).array();
    // All rows or none, as one statement of the database would.
    for (const QJsonValue &value : rows) {
        const QJsonObject row = value.toObject();
        const QString id = row.value(QStringLiteral("id")).toString();
        const auto existing = m_snippets.constFind(id);
        if (row.value(QStringLiteral("user_id")).toString() != *userId
            || (existing != m_snippets.constEnd()
                && existing->value(QStringLiteral("user_id")).toString() != *userId))
            return Reply::json(403, {{QStringLiteral("code"), QStringLiteral("42501")},
                                     {QStringLiteral("message"),
                                      QStringLiteral("new row violates row-level security policy for table "
                                                     "\"dictionary_snippets\"")}});
        if (existing != m_snippets.constEnd() && !merge)
            return Reply::json(409, {{QStringLiteral("code"), QStringLiteral("23505")},
                                     {QStringLiteral("message"),
                                      QStringLiteral("duplicate key value violates unique constraint")}});
    }
    for (const QJsonValue &value : rows)
        putSnippetRow(value.toObject());
    return Reply{201, {}, {}, 0, true};
}

AccountTestServer::Reply AccountTestServer::submitTicket(const Request &request)
{
    if (!hasAnonKey(request))
        return unauthorized();
    std::optional<QString> userId;
    if (request.bearer() != anonKey()) {
        userId = userOf(request);
        if (!userId)
            return Reply::json(401, {{QStringLiteral("code"), QStringLiteral("PGRST301")},
                                     {QStringLiteral("message"), QStringLiteral("JWT expired")}});
    }
    const QJsonObject body = request.json();
    for (const char *key : {"p_requester_email", "p_category", "p_subject", "p_message", "p_priority", "p_source"}) {
        if (body.value(QLatin1String(key)).toString().trimmed().isEmpty())
            return Reply::json(200, {{QStringLiteral("ok"), false},
                                     {QStringLiteral("error"), QStringLiteral("%1 is required").arg(QLatin1String(key))}});
    }
    const QString reference = QStringLiteral("QV-%1").arg(m_tickets.size() + 1, 6, 10, QLatin1Char('0'));
    m_tickets.append(Ticket{body, userId, reference});
    return Reply::json(200, {{QStringLiteral("ok"), true},
                             {QStringLiteral("ticket_id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                             {QStringLiteral("reference_code"), reference}});
}
