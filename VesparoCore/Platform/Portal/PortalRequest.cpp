#include "Platform/Portal/PortalRequest.h"

#include "Platform/Portal/PortalRegistry.h"

#include <QAtomicInteger>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QRandomGenerator>

namespace {

const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
// The method call itself answers at once; only the Response may take long.
constexpr int callTimeoutMs = 10000;

QString senderElement(const QDBusConnection &bus)
{
    QString name = bus.baseService();
    if (name.startsWith(QLatin1Char(':')))
        name.remove(0, 1);
    return name.replace(QLatin1Char('.'), QLatin1Char('_'));
}

} // namespace

namespace DesktopPortal {

QString newToken()
{
    static QAtomicInteger<quint32> counter;
    return QStringLiteral("quilvo_%1_%2").arg(counter.fetchAndAddRelaxed(1)).arg(QRandomGenerator::global()->generate());
}

QString requestPath(const QDBusConnection &bus, const QString &token)
{
    return path + QStringLiteral("/request/") + senderElement(bus) + QLatin1Char('/') + token;
}

QString sessionPath(const QDBusConnection &bus, const QString &token)
{
    return path + QStringLiteral("/session/") + senderElement(bus) + QLatin1Char('/') + token;
}

QString objectPathText(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

void closeSession(const QDBusConnection &bus, const QString &handle, QObject *context, std::function<void()> closed)
{
    const QDBusMessage call = QDBusMessage::createMethodCall(service, handle, sessionInterface, QStringLiteral("Close"));
    if (!context || !closed) {
        bus.send(call);
        return;
    }
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, callTimeoutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [watcher, closed = std::move(closed)] {
                         watcher->deleteLater();
                         closed();
                     });
}

} // namespace DesktopPortal

PortalRequest::PortalRequest(const QDBusConnection &bus, QObject *context, Done done)
    : QObject(context), m_bus(bus), m_done(std::move(done))
{
}

QPointer<PortalRequest> PortalRequest::send(const QDBusConnection &bus, const QString &interface,
                                            const QString &method, const QVariantList &arguments, QVariantMap options,
                                            QObject *context, Done done)
{
    // Owned by the context: gone with it, and the answer with it.
    auto *request = new PortalRequest(bus, context, std::move(done));
    const QString token = DesktopPortal::newToken();
    options.insert(QStringLiteral("handle_token"), token);
    request->listen(DesktopPortal::requestPath(bus, token));
    const QVariantList all = QVariantList(arguments) << options;
    if (PortalRegistry *registry = PortalRegistry::of(bus))
        registry->whenSettled(request, [request, interface, method, all] { request->call(interface, method, all); });
    else
        request->call(interface, method, all);
    return request;
}

void PortalRequest::call(const QString &interface, const QString &method, const QVariantList &arguments)
{
    if (!m_done)
        return; // closed before it could be sent
    m_sent = true;
    QDBusMessage call = QDBusMessage::createMethodCall(DesktopPortal::service, DesktopPortal::path, interface, method);
    call.setArguments(arguments);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *finished;
        if (reply.isError()) {
            finish(DesktopPortal::Response::failed, {});
            return;
        }
        // Portals older than the handle_token convention choose the path.
        const QString path = reply.value().path();
        if (!path.isEmpty() && path != m_path)
            listen(path);
    });
}

void PortalRequest::close()
{
    if (!m_done)
        return;
    m_done = nullptr;
    m_bus.disconnect(DesktopPortal::service, m_path, requestInterface, QStringLiteral("Response"), this,
                     SLOT(onResponse(uint, QVariantMap)));
    if (m_sent)
        m_bus.send(QDBusMessage::createMethodCall(DesktopPortal::service, m_path, requestInterface,
                                                  QStringLiteral("Close")));
    deleteLater();
}

void PortalRequest::listen(const QString &path)
{
    if (!m_path.isEmpty())
        m_bus.disconnect(DesktopPortal::service, m_path, requestInterface, QStringLiteral("Response"), this,
                         SLOT(onResponse(uint, QVariantMap)));
    m_path = path;
    m_bus.connect(DesktopPortal::service, m_path, requestInterface, QStringLiteral("Response"), this,
                  SLOT(onResponse(uint, QVariantMap)));
}

void PortalRequest::onResponse(uint response, const QVariantMap &results)
{
    switch (response) {
    case 0:
        finish(DesktopPortal::Response::success, results);
        return;
    case 1:
        finish(DesktopPortal::Response::cancelled, results);
        return;
    default:
        finish(DesktopPortal::Response::ended, results);
        return;
    }
}

void PortalRequest::finish(DesktopPortal::Response response, const QVariantMap &results)
{
    if (!m_done)
        return;
    m_bus.disconnect(DesktopPortal::service, m_path, requestInterface, QStringLiteral("Response"), this,
                     SLOT(onResponse(uint, QVariantMap)));
    const Done done = std::move(m_done);
    m_done = nullptr;
    deleteLater();
    done(response, results);
}
