#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class PortalRegistry;
class PortalRequest;
class QDBusMessage;
class QDBusServiceWatcher;
class QTimer;

// The desktop's global shortcuts through the portal's GlobalShortcuts
// interface, for Wayland sessions where no program may read the keyboard:
// the desktop matches the keys and says when a bound shortcut goes down
// (activated) and up (deactivated).
//
// All shortcuts live in one session, bound once per session: binding may
// show the user a dialog (or the desktop's shortcut settings), so it happens
// when the list is first wanted or changes, never per use, and the answer
// can take any time (no time limit: the user may be reading the dialog;
// retry() withdraws it). Binding a list that is already bound (or declined)
// asks nothing again.
//
// The session always has the same token: Plasma files the user's keys under
// the application id and the token, so a new session (a new login, a new
// start) finds the keys the user set. Its path stays unique all the same:
// the portal puts the caller's bus name in it, and a session made after a
// loss goes on a new connection of its own, as the desktop may still hold
// the old path (Plasma 5.27's backend keeps the sessions of a portal that
// restarted, and refuses the same path again).
//
// A bound session that ends by itself (the portal or its backend went away,
// or the portal closed it) emits lost() and is made again within seconds:
// at once when the portal is there (else when it comes back), then a few
// more times, further apart, while the desktop fails it. Only the user's
// refusal stops that.
//
// Every call is asynchronous; answers and signals arrive on the thread the
// object lives on (the main thread). Nothing is logged of the keys. The
// desktop's timestamps are not read (Plasma sends 0): a signal counts when
// it arrives.
class PortalGlobalShortcuts : public QObject {
    Q_OBJECT
public:
    enum class State {
        idle,        // nothing asked for
        asking,      // creating the session or waiting for the user
        bound,       // at least one shortcut is bound
        declined,    // the user bound none
        failed,      // the desktop's portal ended the binding with an error
        unavailable, // no portal, or it has no global shortcuts (or refused this application)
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

    // The last element of the session's path.
    static const QString sessionToken;
    // The pauses before each new attempt after a loss or a failure.
    static const QList<int> recoveryDelaysMs;

    // Makes a new connection to the same bus (none when it cannot).
    using Connector = std::function<QDBusConnection()>;

    // Without a connector, a session made after a loss goes on `bus` again.
    explicit PortalGlobalShortcuts(const QDBusConnection &bus, QObject *parent = nullptr);
    PortalGlobalShortcuts(const QDBusConnection &bus, Connector connector, QObject *parent = nullptr);
    // Closes its session.
    ~PortalGlobalShortcuts() override;

    // Binds these shortcuts. The same list while it is bound, being asked
    // for or declined does nothing; another list replaces the session.
    void bind(const QList<Shortcut> &shortcuts);
    // Asks again for the current list, also after a decline or while a
    // dialog waits unanswered (that request is withdrawn, closing it).
    void retry();
    // Closes the session; the state becomes idle.
    void unbind();
    State state() const { return m_state; }
    QStringList boundIds() const { return m_boundIds; }
    // How the desktop says a bound shortcut is triggered ("Ctrl+Alt+D"),
    // kept up to date when the user changes it in the desktop's settings;
    // empty when the desktop set no key for it.
    QString triggerDescription(const QString &id) const { return m_triggers.value(id); }
    // A bound shortcut went down and has not come up yet, as far as the
    // desktop told (a session that ended tells nothing more: none then).
    bool isAnyHeld() const { return !m_held.isEmpty(); }
    // The desktop can show its own settings for the bound shortcuts
    // (ConfigureShortcuts, version 2 of the interface).
    bool canConfigure() const { return m_state == State::bound && m_interfaceVersion >= 2; }
    // Asks the desktop to show them; false when it cannot.
    bool configure();
    // The connection the session is on now.
    QDBusConnection connection() const { return m_bus; }

signals:
    void stateChanged(PortalGlobalShortcuts::State state);
    // The desktop reported other triggers for the bound shortcuts.
    void triggersChanged();
    void activated(const QString &id);
    void deactivated(const QString &id);
    // The bound session ended without being closed here: whatever shortcut
    // was down is no longer reported.
    void lost();
    // canConfigure() may answer otherwise.
    void configurableChanged();

private slots:
    void onActivated(const QDBusMessage &message);
    void onDeactivated(const QDBusMessage &message);
    void onShortcutsChanged(const QDBusMessage &message);
    void onSessionClosed(const QDBusMessage &message);

private:
    void watchPortal();
    void open();
    // A new session after a loss: on a new connection where there is one.
    void recover();
    // Another attempt later, while attempts are left; false when none is.
    bool scheduleRecovery();
    void useNewConnection();
    void listen(bool on);
    void readInterfaceVersion();
    void createSession(int generation);
    void bindIn(int generation);
    // Takes the shortcuts the desktop reports for the session; false when
    // none of those asked for is among them.
    bool takeBound(const QVariant &list);
    void close();
    void setState(State state);
    // The portal went away or closed the session.
    void end();
    void portalOwnerChanged(const QString &oldOwner, const QString &newOwner);
    void backendOwnerChanged(const QString &oldOwner, const QString &newOwner);
    // The id of a bound shortcut an Activated/Deactivated signal names.
    std::optional<QString> shortcutOf(const QDBusMessage &message) const;

    // The connection the portal was given, which stays watched, and the one
    // the session is on (a connection of our own after a loss).
    QDBusConnection m_home;
    QDBusConnection m_bus;
    Connector m_connector;
    std::unique_ptr<PortalRegistry> m_registry; // of a connection of our own
    QString m_ownConnection;
    int m_connections = 0;
    QDBusServiceWatcher *m_watcher;
    QDBusServiceWatcher *m_backends;
    QTimer *m_recovery;
    int m_recoveryAttempt = 0;
    bool m_recovering = false; // since a loss, until bound again
    uint m_interfaceVersion = 0;
    QList<Shortcut> m_shortcuts;
    QString m_handle;
    QStringList m_boundIds;
    QHash<QString, QString> m_triggers;
    QSet<QString> m_held;
    State m_state = State::idle;
    // Answers of an earlier open are stale once this moves on.
    int m_generation = 0;
    QPointer<PortalRequest> m_pending;
    // Closes sent and not yet answered: a session with the same token can
    // only be made once the portal dropped the old one.
    int m_closing = 0;
    bool m_openWhenClosed = false;
};
