#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

class QDBusMessage;
class QDBusServiceWatcher;

// The desktop's global shortcuts through the portal's GlobalShortcuts
// interface, for Wayland sessions where no program may read the keyboard:
// the desktop matches the keys and says when a bound shortcut goes down
// (activated) and up (deactivated).
//
// Shortcuts are bound in a session, once per session; binding may show the
// user a dialog, so the answer can take any time and binding a list that is
// already bound (or declined) asks nothing again. A second, transient session
// holds shortcuts that are wanted only for a while (Escape during a take). A
// bound session that ends by itself (the portal went away or closed it)
// emits lost(); when the portal comes back the shortcuts are bound again.
//
// Every call is asynchronous; answers and signals arrive on the thread the
// object lives on (the main thread). Nothing is logged of the keys.
class PortalGlobalShortcuts : public QObject {
    Q_OBJECT
public:
    enum class State {
        idle,        // nothing asked for
        asking,      // creating the session or waiting for the user
        bound,       // at least one shortcut is bound
        declined,    // the user bound none
        unavailable, // no portal, or it has no global shortcuts
    };
    Q_ENUM(State)

    struct Shortcut {
        QString id;
        QString description;
        // The desktop's trigger notation ("SHIFT+Alt_R", "F5"); empty: none
        // suggested, the user picks one.
        QString preferredTrigger;
        bool operator==(const Shortcut &) const = default;
    };

    explicit PortalGlobalShortcuts(const QDBusConnection &bus, QObject *parent = nullptr);
    // Closes its sessions.
    ~PortalGlobalShortcuts() override;

    // Binds these shortcuts. The same list while it is bound, being asked
    // for or declined does nothing; another list replaces the session.
    void bind(const QList<Shortcut> &shortcuts);
    // Asks again for the current list, also after a decline.
    void retry();
    // Closes the session; the state becomes idle.
    void unbind();
    State state() const { return m_main.state; }
    QStringList boundIds() const { return m_main.boundIds; }

    // Binds `shortcuts` in the transient session, or closes it when none.
    void setTransientShortcuts(const QList<Shortcut> &shortcuts);
    bool isTransientBound() const { return m_transient.state == State::bound; }

signals:
    void stateChanged(PortalGlobalShortcuts::State state);
    void transientBoundChanged(bool bound);
    void activated(const QString &id);
    void deactivated(const QString &id);
    // The bound session ended without being closed here: whatever shortcut
    // was down is no longer reported.
    void lost();

private slots:
    void onActivated(const QDBusMessage &message);
    void onDeactivated(const QDBusMessage &message);
    void onSessionClosed(const QDBusMessage &message);

private:
    struct Session {
        QList<Shortcut> shortcuts;
        QString handle;
        QStringList boundIds;
        State state = State::idle;
        // Answers of an earlier open are stale once this moves on.
        int generation = 0;
    };

    void open(Session &session);
    void bindIn(Session &session, int generation);
    void close(Session &session);
    void setState(Session &session, State state);
    // The portal went away or closed the session.
    void end(Session &session);
    void portalOwnerChanged(const QString &oldOwner, const QString &newOwner);
    // The id of a bound shortcut an Activated/Deactivated signal names.
    std::optional<QString> shortcutOf(const QDBusMessage &message) const;

    QDBusConnection m_bus;
    QDBusServiceWatcher *m_watcher;
    Session m_main;
    Session m_transient;
};
