#pragma once

#include "Platform/InsertionPlatform.h"
#include "Platform/X11/X11Connection.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

// Synthetic keys through XTest. Text is typed through spare keycodes (ones the
// layout leaves empty) bound to each character's keysym for as long as the
// target may still be reading them, then unbound again. Keys posted while the
// user still holds a modifier would combine with it (Alt+letters, Ctrl+Alt+V),
// so each post is made ready first: what it needs is bound and the modifiers
// are waited for. The user may move the focus meanwhile (Alt+Tab), so the
// caller looks at the window and the field that get keys after that, and the
// post itself waits for nothing. Main thread only.
class X11KeyInjector : public QObject {
    Q_OBJECT
public:
    // Whether the window that gets keys now is still the target's. Asked
    // right before the first key, with nothing in between that waits.
    using LastLook = std::function<bool()>;

    // `wait` serves the event loop for the given milliseconds.
    X11KeyInjector(X11Connection &connection, std::function<void(int)> wait, QObject *parent = nullptr);
    ~X11KeyInjector() override;

    bool isAvailable() const { return m_available; }
    // Another client holds an active keyboard grab.
    bool keyboardGrabbedElsewhere();
    // Binds what the keys need and waits (serving the event loop) until no
    // modifier key is down, at most a while. Failed when a key or character
    // cannot be had on this keyboard map.
    KeyPost preparePaste(PasteKeys keys);
    KeyPost prepareTyping(const QString &text);
    // The keys made ready last, with nothing before the first one that
    // waits: a modifier the user still holds is lifted for the target (never
    // pressed again), and `stillTarget` is asked right before. Failed when
    // these keys were not made ready, or their binding was given up since.
    KeyPost postPaste(PasteKeys keys, const LastLook &stillTarget);
    KeyPost typeText(const QString &text, const LastLook &stillTarget);

private:
    // What a post was made ready with.
    struct Prepared {
        std::optional<PasteKeys> paste;
        QString text;
        QList<int> modifiers;
        QList<int> keys;
        // Keycodes bound to a keysym for it, to check they still are.
        QHash<int, unsigned long> bindings;
    };

    // The modifier keys of the keyboard map.
    QList<int> modifierKeys();
    // The ones of them down now.
    QList<int> heldModifiers(const QList<int> &modifierKeys);
    // Waits (serving the event loop) until no modifier key is down, at most
    // a while.
    void waitForModifiersUp();
    KeyPost post(const Prepared &expected, const LastLook &stillTarget);
    // Sends the posts' keys: held modifiers lifted first (never pressed
    // again), then the keys, each pressed and released.
    void send(const QList<int> &stillDown, const QList<int> &modifiers, const QList<int> &keys);
    QList<int> spareKeycodes();
    // The keycode typing this keysym; a new binding waits in m_pending.
    std::optional<int> keycodeFor(unsigned long keysym, const QList<int> &inUse);
    void applyMapping(const QHash<int, unsigned long> &changes);
    void unbindAll();

    X11Connection &m_connection;
    std::function<void(int)> m_wait;
    bool m_available = false;
    QList<int> m_spare;
    bool m_spareScanned = false;
    QHash<unsigned long, int> m_bound;   // keysym -> keycode
    QList<int> m_recentlyUsed;           // keycodes, least recent first
    QHash<int, unsigned long> m_pending; // keycode -> keysym, not yet sent
    std::optional<Prepared> m_prepared;
    QTimer m_unbindTimer;
};
