#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

class PreferencesStore;
class QDBusMessage;
class QDBusServiceWatcher;

// Synthetic keys through the portal's RemoteDesktop interface (a keyboard-
// only session), for Wayland sessions where /dev/uinput is not writable.
//
// The desktop asks the user once; the grant is kept across restarts by the
// restore token the portal hands back, which lives in the preferences (it is
// single-use: every start stores the new one). A token restores the grant
// without a dialog. The user's refusal is remembered there too, so only an
// explicit request asks again.
//
// Calls are asynchronous; answers arrive on the object's thread (the main
// thread). Keys are sent as NotifyKeyboardKeycode calls in order on one
// connection, without waiting for replies. The token is never logged.
class PortalRemoteKeyboard : public QObject {
    Q_OBJECT
public:
    enum class State {
        notAsked,    // no session yet
        asking,      // the session is being set up (maybe a dialog)
        granted,     // keys can be sent
        declined,    // the user refused
        unavailable, // no portal, or it offers no remote keyboard
    };
    Q_ENUM(State)

    // The preferences keys of the restore token and of the refusal.
    static const QString restoreTokenKey;
    static const QString declinedKey;

    // `preferences` must outlive the keyboard.
    PortalRemoteKeyboard(const QDBusConnection &bus, PreferencesStore &preferences, QObject *parent = nullptr);
    // Closes the session.
    ~PortalRemoteKeyboard() override;

    // Sets the session up again from a kept token, without asking; nothing
    // when no token is kept or a session runs or is being set up.
    void restore();
    // Sets up a session, asking the user unless a kept token restores it.
    // Nothing while one runs or is being set up.
    void request();

    State state() const { return m_state; }
    bool isGranted() const { return m_state == State::granted; }
    // The user refused, in this run or an earlier one.
    bool hasDeclined() const;

    // Ctrl+V. False, and nothing sent, without a granted session.
    bool postPaste();

signals:
    void stateChanged(PortalRemoteKeyboard::State state);

private slots:
    void onSessionClosed(const QDBusMessage &message);

private:
    void start(int generation);
    void setState(State state);
    void closeSession();
    void sendKey(int linuxCode, bool down);
    void portalOwnerChanged(const QString &oldOwner, const QString &newOwner);

    QDBusConnection m_bus;
    PreferencesStore &m_preferences;
    QDBusServiceWatcher *m_watcher;
    State m_state = State::notAsked;
    QString m_session;
    int m_generation = 0;
};
