#pragma once

#include "PulseAudioServer.h"
#include "ResponsivenessWatch.h"
#include "SessionBus.h"
#include "XvfbSession.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// A whole desktop session for one test of the real app: Xvfb with openbox, a
// private session bus with the accessibility bus on and its registry running,
// trayer as tray host, a PulseAudio daemon whose default input is a pipe fed
// in real time, a target window (Qt or GTK) with a text and a password field,
// a GTK bystander window, and the built Quilvo with a scripted speech model.
// While the app runs, a ResponsivenessWatch asks it for an answer every
// 100 ms. Everything lives below one temporary folder and is stopped by the
// destructor, also when the test failed; the children also get SIGTERM
// should the test process itself die.
class DesktopRig {
public:
    // The toolkit of a test window: they answer accessibility differently.
    enum class Toolkit { qt, gtk };

    DesktopRig();
    ~DesktopRig();
    DesktopRig(const DesktopRig &) = delete;
    DesktopRig &operator=(const DesktopRig &) = delete;

    // Empty when every part of the session runs; else what did not start.
    QString failure() const { return m_failure; }

    // The app's folders, below the session's private home.
    QString dataDirectory() const;
    QString configDirectory() const;
    QString pendingDirectory() const { return dataDirectory() + QStringLiteral("/PendingRecordings"); }

    // Writes the app's preferences before it starts (typed JSON values).
    void writePreferences(const QJsonObject &typedValues);
    static QJsonObject boolean(bool value);
    static QJsonObject string(const QString &value);

    // The target window. `applicationClass` names the application (its
    // WM_CLASS), which decides how the app inserts text into it.
    bool startTarget(const QString &applicationClass = QStringLiteral("QuilvoTestWindow"),
                     Toolkit toolkit = Toolkit::qt);
    // One command to the target; its JSON answer, or none after a timeout.
    std::optional<QJsonObject> target(const QJsonObject &command);
    QJsonObject targetState();
    void stopTarget();
    // A GTK window beside the target, started before it so that it is the
    // one left when the target closes.
    bool startBystander();
    QJsonObject bystanderState();
    // The bystander takes the focus, then the target takes it back, as the
    // user moving between windows does: each move is an accessibility event
    // the app receives. False when a window did not get the focus.
    bool bystanderTakesAndGivesFocus();

    // The session's bus, and the environment its programs get.
    QString busAddress() const;
    QProcessEnvironment environment() const { return sessionEnvironment(); }
    // A variable the app gets on top of the session's (set before startApp).
    void setAppVariable(const QString &name, const QString &value) { m_appVariables.insert(name, value); }

    // The scripted model hears these words (each with its leading space)
    // whatever is said, from the next start of the app on.
    bool setHeardWords(const QStringList &words);
    // One command to the bystander window (it can own the clipboard).
    std::optional<QJsonObject> bystander(const QJsonObject &command);
    // The window manager activates the window of this class (WM_CLASS, any
    // case), as the user clicking it, and it gets the input focus. False
    // when it did not within the time.
    bool focusWindowOfClass(const QString &windowClass,
                            std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The showing elements of any application of the session, as
    // appElements() gives the app's.
    std::optional<QJsonArray> elementsOf(qint64 pid);

    // The app, until it runs (its bus name is taken and the tray is docked).
    bool startApp();
    // Ends the app with `signal` and waits for it to be gone.
    void stopApp(int signal);
    bool appRunning() const;
    // What the app wrote on stdout and stderr so far.
    QByteArray appLog() const;
    // Asks the running app to come forward, as the desktop's launcher does
    // (the application interface on its bus name): its main window shows.
    bool activateApp();

    // Asks the app for an answer every 100 ms while it runs (see the class).
    const ResponsivenessWatch *responsiveness() const { return m_watch.get(); }
    // Names what the test is doing, for the watch's report.
    void setActivity(const QString &activity);

    // The app's elements that are showing, as another program reads them
    // through the accessibility bus: objects with "window" (the title of its
    // top-level window), "role", "name", "text" and "enabled". None when the
    // bus or the app cannot be reached.
    std::optional<QJsonArray> appElements();
    // Runs the press action of the app's showing, enabled element with this
    // role and name (say "push button", "Retry"). False when there is none.
    bool pressInApp(const QString &role, const QString &name);

    // Keys through XTest, as Linux key codes.
    bool press(unsigned linuxCode);
    bool release(unsigned linuxCode);

    // Spoken English made by espeak-ng, 16 kHz mono 16-bit samples (made
    // once per text).
    static QByteArray speech(const QString &text);
    static QByteArray silence(double seconds);
    // Queues samples into the microphone; playing takes real time.
    void play(const QByteArray &samples);
    bool waitUntilPlayed(std::chrono::milliseconds timeout);

    // Runs the event loop until `condition` holds or the time is up.
    static bool waitFor(const std::function<bool()> &condition, std::chrono::milliseconds timeout);

    // The window that has the input focus on the display, by its WM_CLASS.
    QString activeWindowClass() const;
    // The window manager's active window (_NET_ACTIVE_WINDOW), by its WM_CLASS.
    QString windowManagerActiveClass() const;

    // Switches the display's keyboard layout (setxkbmap), e.g. "de".
    bool setKeyboardLayout(const QString &layout);
    // Whether the sound server's default output is muted; none when it
    // cannot be asked.
    std::optional<bool> outputMuted();
    // The sound server's process (a test may stop it to freeze the server).
    qint64 soundServerProcessId() const { return m_sound ? m_sound->processId() : 0; }

    // What the next startApp() runs (empty: the built Quilvo), with these
    // variables added to its environment.
    void setAppProgram(const QString &program, const QProcessEnvironment &variables = {})
    {
        m_appProgram = program;
        m_appVariables = variables;
    }
    qint64 appProcessId() const { return m_app ? m_app->processId() : 0; }
    // The app's exit status once it ended by itself; none while it runs or
    // when a signal killed it.
    std::optional<int> appExitCode() const;

private:
    bool installModels(const QStringList &words = {QStringLiteral(" hello"), QStringLiteral(" world")});
    std::optional<QJsonObject> askAccessibility(const QStringList &arguments, qint64 pid = 0);
    QProcessEnvironment sessionEnvironment() const;
    bool startWindow(DaemonProcess &window, const QString &applicationClass, Toolkit toolkit);
    // Asks the window manager to activate the window, as a pager does.
    void activate(DaemonProcess &window);
    bool waitForFocus(DaemonProcess &window, const QString &applicationClass);

    QString m_failure;
    std::unique_ptr<SessionBus> m_bus;
    std::unique_ptr<XvfbSession> m_display;
    std::unique_ptr<PulseAudioServer> m_sound;
    std::unique_ptr<PipeSourceFeeder> m_microphone;
    DaemonProcess m_tray;
    DaemonProcess m_target;
    QString m_targetClass;
    DaemonProcess m_bystander;
    std::unique_ptr<QProcess> m_app;
    QByteArray m_appLog;
    std::unique_ptr<ResponsivenessWatch> m_watch;
    QString m_appProgram;
    QProcessEnvironment m_appVariables;
};

// Why a take through the desktop's portals cannot be tested here, empty when
// it can: `programs` must be installed, and the app must not be able to read
// or write the input devices itself (it would take the keys and the paste,
// and the portals would go untested).
QString whyNoPortalTake(const QStringList &programs = {});

// Skips (fails under CI=true) a test whose session could not start.
#define QUILVO_REQUIRE_DESKTOP(rig)                                                                   \
    do {                                                                                              \
        if (!(rig).failure().isEmpty())                                                               \
            QUILVO_SKIP_OR_FAIL_WITHOUT(QStringLiteral("the desktop session could not start: ")        \
                                        + (rig).failure());                                           \
    } while (false)
