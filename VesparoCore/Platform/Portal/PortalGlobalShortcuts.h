#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

class PortalRequest;
class QDBusMessage;
class QDBusServiceWatcher;

// The desktop's global shortcuts through the portal's GlobalShortcuts
// interface, for Wayland sessions where no program may read the keyboard:
// the desktop matches the keys and says when a bound shortcut goes down
// (activated) and up (deactivated).
//
// All shortcuts live in one session, bound once per session: binding may
// show the user a dialog (or the desktop's shortcut settings), so it happens
// when the list is first wanted or changes, never per use, and the answer
// can take any time. Binding a list that is already bound (or declined)
// asks nothing again. The session always has the same token, which some
// desktops file the bindings under: a new start finds the keys the user set.
// A bound session that ends by itself (the portal went away or closed it)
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

    explicit PortalGlobalShortcuts(const QDBusConnection &bus, QObject *parent = nullptr);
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

signals:
    void stateChanged(PortalGlobalShortcuts::State state);
    // The desktop reported other triggers for the bound shortcuts.
    void triggersChanged();
    void activated(const QString &id);
    void deactivated(const QString &id);
    // The bound session ended without being closed here: whatever shortcut
    // was down is no longer reported.
    void lost();

private slots:
    void onActivated(const QDBusMessage &message);
    void onDeactivated(const QDBusMessage &message);
    void onShortcutsChanged(const QDBusMessage &message);
    void onSessionClosed(const QDBusMessage &message);

private:
    void open();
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
    // The id of a bound shortcut an Activated/Deactivated signal names.
    std::optional<QString> shortcutOf(const QDBusMessage &message) const;

    QDBusConnection m_bus;
    QDBusServiceWatcher *m_watcher;
    QList<Shortcut> m_shortcuts;
    QString m_handle;
    QStringList m_boundIds;
    QHash<QString, QString> m_triggers;
    State m_state = State::idle;
    // Answers of an earlier open are stale once this moves on.
    int m_generation = 0;
    QPointer<PortalRequest> m_pending;
    // Closes sent and not yet answered: a session with the same token can
    // only be made once the portal dropped the old one.
    int m_closing = 0;
    bool m_openWhenClosed = false;
};
