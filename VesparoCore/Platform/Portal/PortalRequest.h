#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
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
// Response (0 the user agreed, 1 the user cancelled, 2 it ended another way:
// an error in the desktop's portal, never the user's answer), or `failed`
// when the call itself got an error (no portal, no such interface, an
// argument it refused).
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
// Asks the portal to close a session; the answer comes back on `context`'s
// thread (`closed` runs once the portal has dropped it, or failed to).
void closeSession(const QDBusConnection &bus, const QString &handle, QObject *context = nullptr,
                  std::function<void()> closed = {});
} // namespace DesktopPortal

// One portal method that answers through a Request object: the method is
// called without waiting, and the result comes with the request's Response
// signal, which is subscribed before the call so it cannot be missed (some
// portals answer before the method's own reply arrives).
//
// `done` runs once, on the thread of `context`, unless `context` is gone or
// the request was closed: with the portal's response and results, or with
// `failed` and no results when the call itself got an error. A request
// waiting on the user (a dialog) has no time limit; its owner closes it
// when it no longer wants the answer, which also takes the dialog away.
//
// While the application id is being registered on the connection (see
// PortalRegistry) the call waits for that answer: the portal refuses a
// registration that comes after another call.
class PortalRequest : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(DesktopPortal::Response response, const QVariantMap &results)>;

    // Calls `method` of `interface` on the portal with `arguments` followed
    // by `options`, to which a fresh "handle_token" is added. The request
    // lives until it is answered or closed.
    static QPointer<PortalRequest> send(const QDBusConnection &bus, const QString &interface, const QString &method,
                                        const QVariantList &arguments, QVariantMap options, QObject *context,
                                        Done done);

    // Drops the answer and tells the portal to end the request (Request's
    // Close), which closes a dialog it shows. `done` does not run.
    void close();

private slots:
    void onResponse(uint response, const QVariantMap &results);

private:
    PortalRequest(const QDBusConnection &bus, QObject *context, Done done);
    void call(const QString &interface, const QString &method, const QVariantList &arguments);
    void listen(const QString &path);
    void finish(DesktopPortal::Response response, const QVariantMap &results);

    QDBusConnection m_bus;
    QString m_path;
    Done m_done;
    bool m_sent = false;
};
