#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

// Daemon tests skip when a daemon cannot start, except on CI, where they fail.
bool daemonTestsMustRun();

#define QUILVO_SKIP_OR_FAIL_WITHOUT(reason)                                                                           \
    do {                                                                                                               \
        if (daemonTestsMustRun())                                                                                      \
            FAIL() << "CI=true and " << (reason).toStdString();                                                        \
        GTEST_SKIP() << (reason).toStdString();                                                                        \
    } while (false)

// A child process that ends with its owner: terminated (then killed) when the
// object goes, and by the kernel should the test process die first.
class DaemonProcess {
public:
    DaemonProcess() = default;
    ~DaemonProcess() { stop(); }
    DaemonProcess(const DaemonProcess &) = delete;
    DaemonProcess &operator=(const DaemonProcess &) = delete;

    // Starts the program; `input` is written to its standard input, which is
    // then closed unless asked to stay open. False when it could not start.
    bool start(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
               const QByteArray &input = {}, bool keepInputOpen = false);
    void stop();
    bool isRunning() const;
    QProcess *process() const { return m_process.get(); }
    // Reads one line of standard output, waiting up to the time limit.
    QByteArray readLine(int timeoutMs);
    // What the program wrote on its standard error so far.
    QByteArray errors();

private:
    std::unique_ptr<QProcess> m_process;
};

// A session bus address that leads nowhere, for programs a test starts
// without a bus of its own. Without any address the bus library starts a bus
// for the display it finds (dbus-launch), which nothing would ever end.
QString noSessionBusAddress();

// The first of the paths that exists, else the name itself (for $PATH).
QString findProgram(const QString &name, const QStringList &candidates = {});

// A private session bus in a temporary runtime folder of its own (with a home
// folder below it), optionally with the accessibility bus started, turned on
// and its registry running. The bus starts a program on demand only from a
// service file a test puts in the user's folder for them (serviceDirectory(),
// where a desktop session's own services are found; empty at first), and that
// test ends the program itself. Everything else it started stops with it.
class SessionBus {
public:
    explicit SessionBus(bool withAccessibility = false);
    ~SessionBus();
    SessionBus(const SessionBus &) = delete;
    SessionBus &operator=(const SessionBus &) = delete;

    bool isRunning() const { return m_error.isEmpty(); }
    // Why it did not start (empty when it runs).
    const QString &error() const { return m_error; }
    const QString &address() const { return m_address; }
    // The bus daemon's process (0 when it does not run).
    qint64 daemonProcessId() const { return m_bus.process() ? m_bus.process()->processId() : 0; }
    QString rootDirectory() const { return m_root.path(); }
    QString runtimeDirectory() const { return m_root.path() + QStringLiteral("/run"); }
    QString homeDirectory() const { return m_root.path() + QStringLiteral("/home"); }
    // Where the bus reads the service files of programs it starts on demand
    // ($XDG_DATA_HOME/dbus-1/services).
    QString serviceDirectory() const { return homeDirectory() + QStringLiteral("/.local/share/dbus-1/services"); }
    // The accessibility bus (empty without one).
    const QString &accessibilityAddress() const { return m_accessibilityAddress; }

    // The test's environment with HOME, XDG_RUNTIME_DIR, XDG_*_HOME and
    // DBUS_SESSION_BUS_ADDRESS pointing into this session.
    QProcessEnvironment environment() const;
    // Makes this process a client of the bus (D-Bus libraries read the
    // address at their first connection); undone when the bus goes.
    void exportToThisProcess();

private:
    bool startBus();
    bool startAccessibility();
    bool startRegistry();
    bool waitForName(const QString &name, int timeoutMs);

    QTemporaryDir m_root;
    QString m_error;
    QString m_address;
    QString m_accessibilityAddress;
    QString m_connectionName;
    DaemonProcess m_bus;
    DaemonProcess m_accessibilityLauncher;
    QList<QPair<QByteArray, std::optional<QByteArray>>> m_savedEnvironment;
};
