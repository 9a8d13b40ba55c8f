#pragma once

#include "Platform/Portal/PortalRequest.h"

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class PreferencesStore;
class QDBusMessage;
class QDBusPendingCall;
class QDBusServiceWatcher;

// Synthetic keys through the portal's RemoteDesktop interface (a keyboard-
// only session), for Wayland sessions where /dev/uinput is not writable.
//
// The desktop asks the user once; where the portal can keep the grant
// (interface version 2 and later) it is kept across restarts by the restore
// token the portal hands back, which lives in the preferences (it is
// single-use: every start stores the new one). A token restores the grant
// without a dialog. The user's refusal (the dialog cancelled) is remembered
// there too, so only an explicit request asks again; a request the desktop
// ended another way (an error) is not a refusal and is asked again at the
// next need. A grant lost because the portal went away is set up again when
// it comes back: from the token where there is one, else by asking again at
// once (a portal without persistence, such as Plasma 5.27's, grants again
// without a dialog), so the next paste does not find the keyboard gone.
//
// Setting the session up is asynchronous; answers arrive on the object's
// thread (the main thread). Keys are sent as key symbols
// (NotifyKeyboardKeysym: the desktop finds them on the user's layout, so
// Ctrl+V is Ctrl+V on Dvorak too), each once the portal answered the one
// before: the portal handles each call on a thread of its own and forwards
// it from there, so keys sent together can reach the desktop in another
// order (V before Ctrl types a "v"; a release that overtakes its press
// leaves the key down). A chord goes out whole before postChord() returns,
// the GUI thread waiting for each answer without serving any event, so
// nothing that happens meanwhile (a click, Alt+Tab) comes between the
// caller's last look at the focused window and the last key. The token and
// the keys are never logged.
class PortalRemoteKeyboard : public QObject {
    Q_OBJECT
public:
    enum class State {
        notAsked,    // no session yet
        asking,      // the session is being set up (maybe a dialog)
        granted,     // keys can be sent
        declined,    // the user refused
        failed,      // the desktop's portal ended the request with an error
        unavailable, // no portal, or it offers no remote keyboard
    };
    Q_ENUM(State)

    // Keys by their X key symbols: modifiers pressed in order, then the key,
    // then all released in reverse.
    struct Chord {
        QList<int> modifiers;
        int key = 0;
        bool operator==(const Chord &) const = default;
    };
    // The key symbols the chords here use.
    static constexpr int controlKeysym = 0xffe3; // Control_L
    static constexpr int shiftKeysym = 0xffe1;   // Shift_L
    static constexpr int vKeysym = 0x0076;       // v
    static constexpr int insertKeysym = 0xff63;  // Insert
    // Ctrl+V.
    static Chord pasteChord() { return {{controlKeysym}, vKeysym}; }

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
    // Nothing while one runs; one being set up (a dialog left unanswered) is
    // withdrawn and asked anew.
    void request();

    State state() const { return m_state; }
    bool isGranted() const { return m_state == State::granted; }
    // The user refused, in this run or an earlier one.
    bool hasDeclined() const;

    // What a whole chord may take. Plasma's portal answered a paste chord on
    // two loaded cores in 20 to 30 ms mostly, 99 in 100 within 150 ms, the
    // slowest in 290 ms; a portal that does not answer (frozen) holds the
    // GUI thread this long at most.
    static constexpr int chordTimeoutMs = 500;

    // Presses `chord` now: every key has gone out and been answered when
    // this returns true. False without a granted session, while the
    // releases of a chord that failed are still on their way, and when a
    // key is refused or not answered within chordTimeoutMs: then what was
    // pressed is released afterwards, each release once the portal answered
    // the key before it (nothing waits for them here).
    bool postChord(const Chord &chord);
    bool postPaste() { return postChord(pasteChord()); }

signals:
    void stateChanged(PortalRemoteKeyboard::State state);

private slots:
    void onSessionClosed(const QDBusMessage &message);

private:
    void start(int generation);
    void createSession(int generation, uint version);
    void selectDevices(int generation, uint version);
    void startSession(int generation, uint version);
    // The request ended without a grant.
    void fail(DesktopPortal::Response response);
    void setState(State state);
    void closeSession();
    QDBusPendingCall sendKey(int keysym, bool down);
    // The queued releases go out once the portal answered this call.
    void releaseAfter(const QDBusPendingCall &call);
    // Sends the queued releases one by one, each after the portal answered
    // the one before.
    void sendNextKey();
    void portalOwnerChanged(const QString &oldOwner, const QString &newOwner);

    QDBusConnection m_bus;
    PreferencesStore &m_preferences;
    QDBusServiceWatcher *m_watcher;
    State m_state = State::notAsked;
    // The portal went away while the keyboard was granted.
    bool m_lostGrant = false;
    QString m_session;
    int m_generation = 0;
    QPointer<PortalRequest> m_pending;
    // Releases after a failed chord, not yet sent; one key is on its way at
    // most.
    QList<int> m_releases;
    bool m_keySent = false;
};
