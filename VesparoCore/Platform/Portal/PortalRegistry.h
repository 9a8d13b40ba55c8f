#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QDBusMessage;
class QDBusPendingCallWatcher;
class QDBusServiceWatcher;

// Tells the desktop portal which application a connection is
// (org.freedesktop.host.portal.Registry's Register), for programs that do
// not run in a sandbox. Recent portals refuse global shortcuts to a
// connection that has no application id, and register one only when a
// desktop file of that name is installed where they look for it.
//
// The portal takes the id only before any other call on the connection, so
// while the answer is due the portal requests of that connection wait for
// it (PortalRequest asks of()). A portal that starts anew forgets the id:
// it is registered again with the new one.
//
// One per connection; main thread. The id is not secret and is logged once
// when the portal refuses it.
class PortalRegistry : public QObject {
    Q_OBJECT
public:
    enum class State {
        registering, // asked, the answer is due
        registered,  // the portal knows the application by its id
        refused,     // the portal has the registry but refused the id
        notOffered,  // a portal without the registry (it finds the application by other means)
        noPortal,    // no portal answered
    };
    Q_ENUM(State)

    // Sends Register at once; an answer later than `answerTimeoutMs` counts
    // as none.
    PortalRegistry(const QDBusConnection &bus, const QString &applicationId, int answerTimeoutMs = 10000,
                   QObject *parent = nullptr);
    ~PortalRegistry() override;

    // The registry of this connection, or none.
    static PortalRegistry *of(const QDBusConnection &bus);

    State state() const { return m_state; }
    QString applicationId() const { return m_applicationId; }
    int answerTimeoutMs() const { return m_answerTimeoutMs; }
    // What the portal said when it refused the id.
    QString refusal() const { return m_refusal; }

    // Runs `work` on this thread once no answer is due (at once when none
    // is), unless `context` is gone by then.
    void whenSettled(QObject *context, std::function<void()> work);
    // Blocks until the first answer came (or the answer time passed),
    // without serving events: for tests, which then see the state settled.
    void waitForAnswer();

signals:
    void stateChanged(PortalRegistry::State state);

private:
    void sendRegister();
    void answered(const QDBusMessage &reply);
    void setState(State state);
    void portalOwnerChanged(const QString &newOwner);

    QDBusConnection m_bus;
    QString m_applicationId;
    QDBusServiceWatcher *m_watcher;
    State m_state = State::registering;
    QString m_refusal;
    int m_answerTimeoutMs;
    // The portal instance that answered, so a new one is told again; unknown
    // when the answer did not come in time (that portal may have the id).
    QString m_portalOwner;
    bool m_ownerUnknown = false;
    QDBusPendingCallWatcher *m_pending = nullptr;
    QList<std::pair<QPointer<QObject>, std::function<void()>>> m_waiting;
};
