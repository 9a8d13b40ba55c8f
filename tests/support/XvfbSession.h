#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

typedef struct _XDisplay Display;

// A private X display for tests: Xvfb on a display number it picks itself
// (never a fixed one, so test programs can run side by side), with its own
// authority cookie, and optionally openbox as window manager (focus,
// _NET_ACTIVE_WINDOW). Everything started is stopped by the destructor,
// also when the test failed.
//
// While the session lives, XAUTHORITY in this process points at its cookie
// so that this process can open the display by name; the old value comes
// back afterwards. Programs meant to run on the display take environment().
class XvfbSession {
public:
    struct Options {
        bool windowManager = false;
    };

    XvfbSession() : XvfbSession(Options{}) {}
    explicit XvfbSession(Options options);
    ~XvfbSession();
    XvfbSession(const XvfbSession &) = delete;
    XvfbSession &operator=(const XvfbSession &) = delete;

    bool isRunning() const { return m_running; }
    // Why the session could not start, for the skip message.
    QString failure() const { return m_failure; }

    QByteArray displayName() const { return m_displayName; } // ":N"
    QString authorityFile() const;
    // The system environment with DISPLAY, XAUTHORITY, a private HOME and
    // XDG folders, and QT_QPA_PLATFORM=xcb.
    QProcessEnvironment environment() const;

    // Presses or releases a key through XTest (X11 keycode = Linux code + 8)
    // and waits until the server has handled it.
    bool sendKey(unsigned int x11Keycode, bool down);

    // Whether a session that cannot start must fail the test (CI=true)
    // instead of skipping it.
    static bool mustRun();

private:
    bool startServer();
    bool startWindowManager();
    void stopProcess(std::unique_ptr<QProcess> &process);

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_server;
    std::unique_ptr<QProcess> m_windowManager;
    Display *m_display = nullptr; // this process's own connection, for XTest
    QByteArray m_displayName;
    QString m_failure;
    bool m_running = false;
    bool m_hadAuthority = false;
    QByteArray m_savedAuthority;
};

// Skips the test (fails it under CI=true) when the session did not start.
#define QUILVO_REQUIRE_XVFB(session)                                                                  \
    do {                                                                                              \
        if (!(session).isRunning()) {                                                                 \
            if (XvfbSession::mustRun())                                                               \
                FAIL() << "Xvfb could not start: " << (session).failure().toStdString();              \
            GTEST_SKIP() << "Xvfb could not start: " << (session).failure().toStdString();            \
        }                                                                                             \
    } while (false)
