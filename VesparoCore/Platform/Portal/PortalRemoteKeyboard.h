#pragma once

#include "Platform/Portal/PortalRequest.h"

#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class PreferencesStore;
class QDBusMessage;
class QDeadlineTimer;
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
// Ctrl+V is Ctrl+V on Dvorak too). The portal answers a key once it has
// passed it on, and handles each call on a thread of its own, so keys in
// flight together can reach the desktop in any order (V before Ctrl types a
// "v"; a release that overtakes its press leaves the key down, repeating).
// So each press goes out once the portal answered the key before it, and
// the releases once every press was answered. The presses leave before
// postChord() returns, the GUI thread waiting for each answer without
// serving any event, so nothing that happens meanwhile (a click, Alt+Tab)
// comes between the caller's last look and the keys.
//
// A portal that stops (swapped out, stalled) carries out nothing until it
// runs again, not even a session's Close, which on Plasma does not release
// the session's keys either; and on Plasma a key released through any
// session of the desktop's portal comes up. So releases that wait for an
// answer past the chord's bound go out from a thread of their own the
// moment it comes (the GUI thread may be busy then, and a key held that
// long repeats), and releases the portal did not take (it ended) go out
// first in the next session. The token and the keys are never logged.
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

    // What the presses of a chord may take. Plasma's portal answered a paste
    // chord on two loaded cores in 20 to 30 ms mostly, 99 in 100 within
    // 150 ms, the slowest in 290 ms; a portal that does not answer (frozen)
    // holds the GUI thread this long at most, and no press leaves after it.
    static constexpr int chordTimeoutMs = 500;

    enum class ChordResult {
        // Every key went out and the portal answered each.
        sent,
        // The chord's key (V, Insert) went out, but an answer did not come
        // within the bound or a key after it was refused: the paste may
        // still land.
        sentUnconfirmed,
        // The chord's key never left: no grant, or a key before it was
        // refused or unanswered, or the bound passed before it.
        notSent,
        // `mayPress` said no right before a press: nothing more was pressed.
        withheld,
        // The releases of an earlier chord are still on their way: keys sent
        // now could overtake them. Nothing was sent.
        busy,
    };
    Q_ENUM(ChordResult)

    // Presses `chord` now, modifiers in order, then the key. `mayPress`
    // (when given) is asked right before every press, the first included,
    // and must not wait: false sends no further press. Whatever was pressed
    // is released (in reverse order) once every press was answered, in
    // time or after this returns; a release never leaves before the answer
    // to the press before it. Returns within chordTimeoutMs and a little.
    ChordResult postChord(const Chord &chord, const std::function<bool()> &mayPress = {});
    ChordResult postPaste() { return postChord(pasteChord()); }
    // Releases of an earlier chord are still on their way.
    bool isReleasing() const;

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
    // Sends `keys` as releases once `after` (a press) was answered: now and
    // waiting until `deadline` when it was, else from the release thread.
    // True when every release was answered in time without an error.
    bool release(const std::optional<QDBusPendingCall> &after, const QList<int> &keys,
                 const QDeadlineTimer &deadline);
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
    // Sends releases that wait for an answer, off the GUI thread.
    class Releaser;
    std::unique_ptr<Releaser> m_releaser;
};
