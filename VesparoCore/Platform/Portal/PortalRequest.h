#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

// Names shared by every call to the desktop portal.
namespace DesktopPortal {
inline const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
inline const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");

// How a request ended: the codes of org.freedesktop.portal.Request's
// Response (the user agreed, cancelled, or it ended another way), or
// `failed` when the call itself got an error (no portal, no such interface).
enum class Response { success, cancelled, ended, failed };

// A token unique within this process, usable as an object path element.
QString newToken();
// Where the portal puts a request or a session this connection asked for
// with `token` (the caller's unique name is part of the path).
QString requestPath(const QDBusConnection &bus, const QString &token);
QString sessionPath(const QDBusConnection &bus, const QString &token);
// A session handle from a response: some portals send it as a string,
// others as an object path.
QString objectPathText(const QVariant &value);
// Asks the portal to close a session, without waiting.
void closeSession(const QDBusConnection &bus, const QString &handle);
} // namespace DesktopPortal

// One portal method that answers through a Request object: the method is
// called without waiting, and the result comes with the request's Response
// signal, which is subscribed before the call so it cannot be missed.
//
// `done` runs once, on the thread of `context`, unless `context` is gone:
// with the portal's response and results, or with `failed` and no results
// when the call itself got an error. A request waiting on the user (a dialog) has no time limit;
// its owner drops the answer when it no longer wants it.
class PortalRequest : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(DesktopPortal::Response response, const QVariantMap &results)>;

    // Calls `method` of `interface` on the portal with `arguments` followed
    // by `options`, to which a fresh "handle_token" is added.
    static void send(const QDBusConnection &bus, const QString &interface, const QString &method,
                     const QVariantList &arguments, QVariantMap options, QObject *context, Done done);

private slots:
    void onResponse(uint response, const QVariantMap &results);

private:
    PortalRequest(const QDBusConnection &bus, QObject *context, Done done);
    void listen(const QString &path);
    void finish(DesktopPortal::Response response, const QVariantMap &results);

    QDBusConnection m_bus;
    QString m_path;
    Done m_done;
};
