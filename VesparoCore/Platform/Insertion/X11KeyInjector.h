#pragma once

#include "Platform/InsertionPlatform.h"
#include "Platform/X11/X11Connection.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

// Synthetic keys through XTest. Text is typed through spare keycodes (ones the
// layout leaves empty) bound to each character's keysym for as long as the
// target may still be reading them, then unbound again. Keys posted while the
// user still holds a modifier would combine with it (Alt+letters, Ctrl+Alt+V),
// so every post first waits for the modifiers to be released; the user may
// move the focus meanwhile (Alt+Tab), so the caller's last look at the window
// that gets keys comes after that wait, right before the first key. Main
// thread only.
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
    KeyPost postPaste(PasteKeys keys, const LastLook &stillTarget);
    // Failed (and nothing posted) when a character cannot be typed.
    KeyPost typeText(const QString &text, const LastLook &stillTarget);

private:
    // Waits (serving the event loop) until no modifier key is down, at most
    // a while; the ones still down then.
    QList<int> waitForModifiersUp();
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
    QTimer m_unbindTimer;
};
