#pragma once

#include "Platform/GlobalKeySource.h"
#include "Platform/LinuxKeyboard.h"

#include <QByteArray>

#include <memory>

class QSocketNotifier;
class X11Connection;
class X11KeyboardLayout;

// Every key on an X11 display, from XInput2 raw key events selected on the
// root window of the master keyboards. Listening takes no grab and changes
// nothing for other clients; only grabEscape() takes one (XGrabKey of Escape
// on the root, once per combination of Caps Lock and Num Lock), so a focused
// window no longer receives a plain Escape. Escape with other modifiers held
// is not grabbed (window managers keep Alt+Escape), but its raw event still
// arrives here. Modifier events of keys the current layout makes AltGr are
// marked as such.
//
// Reads its own connection on the main thread (a socket notifier); the
// handler runs there. Main thread only.
class X11KeySource final : public GlobalKeySource {
public:
    // An empty display name is $DISPLAY.
    explicit X11KeySource(QByteArray displayName = {});
    ~X11KeySource() override;

    // Whether the display can be opened and has XInput 2.1 or later.
    static bool isUsable(const QByteArray &displayName = {});

    bool start(EventHandler handler) override;
    void stop() override;
    bool isRunning() const override;
    bool grabEscape() override;
    void releaseEscape() override;

private:
    void readEvents();
    void scheduleRead();
    void changeEscapeGrab(bool grab, bool *allSucceeded);

    QByteArray m_displayName;
    std::unique_ptr<X11Connection> m_connection;
    std::unique_ptr<X11KeyboardLayout> m_layout; // on m_connection, closed before it
    QSocketNotifier *m_notifier = nullptr; // deleted later: stop() may run inside its signal
    int m_xinputOpcode = -1;
    KeyboardStateTracker m_tracker;
    EventHandler m_handler;
    bool m_escapeGrabbed = false;
    // Bumped by stop() and by destruction, so a read in progress notices.
    std::shared_ptr<quint64> m_generation = std::make_shared<quint64>(0);
};
