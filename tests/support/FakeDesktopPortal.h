#pragma once

#include "SessionBus.h"

#include "Platform/Portal/PortalRegistry.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// The fake desktop portal program (tests/VesparoCore/Platform/
// FakeDesktopPortal) on a test bus. What it prints is collected while the
// event loop runs, so the client under test goes on while the test waits.
// It ends with this object (and with the test process).
class FakeDesktopPortal {
public:
    // `options` are the program's (--decline-shortcuts, --token t, ...).
    FakeDesktopPortal(const QString &busAddress, const QStringList &options = {},
                      const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
    ~FakeDesktopPortal();
    FakeDesktopPortal(const FakeDesktopPortal &) = delete;
    FakeDesktopPortal &operator=(const FakeDesktopPortal &) = delete;

    // It printed "ready" (its name is on the bus).
    bool isRunning() const { return m_ready; }
    // Its process, to freeze (SIGSTOP) and thaw.
    qint64 processId() const { return m_process->processId(); }
    QString error() const;

    // Sends one command and serves the event loop until its "ok".
    bool command(const QByteArray &line);
    // Serves the event loop until a line beginning with `prefix` comes that
    // was not returned before; that line.
    std::optional<QString> waitForLine(const QString &prefix,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Takes in what it has printed by now without serving the event loop, so
    // the caller's queued events stay queued.
    void takeInPrintedLines();
    // The lines beginning with `prefix` printed so far.
    QStringList linesStartingWith(const QString &prefix) const;
    QStringList lines() const { return m_lines; }

private:
    void readLines();

    std::unique_ptr<QProcess> m_process;
    QByteArray m_pending;
    QStringList m_lines;
    QList<bool> m_returned;
    int m_oks = 0;
    bool m_ready = false;
};

// Milliseconds on the monotonic clock, which the fake portal's key times
// (--key-times) and the key window's (--times) are on.
qint64 monotonicMs();

// Serves the event loop until `condition` holds or the time is up.
bool serveEventsUntil(const std::function<bool()> &condition,
                      std::chrono::milliseconds timeout = std::chrono::seconds(5));

// A private session bus, the fake portal on it (unless left out) and a
// client connection of this process to the bus, which registers the
// application id first as the application does (unless left out).
class PortalTestBus {
public:
    explicit PortalTestBus(const QStringList &portalOptions = {}, bool withPortal = true,
                           bool registerApplication = true);
    ~PortalTestBus();
    PortalTestBus(const PortalTestBus &) = delete;
    PortalTestBus &operator=(const PortalTestBus &) = delete;

    // Empty when the bus, the portal and the connection are up.
    QString failure() const;
    // Makes further connections to the bus (each closed with the rig at the
    // latest), as the application makes on the session bus.
    std::function<QDBusConnection()> connector();

    SessionBus bus;
    std::unique_ptr<FakeDesktopPortal> portal;
    QDBusConnection client;
    std::unique_ptr<PortalRegistry> registry;
    // A call the portal rejected (a client breaking its rules) fails the
    // test when the rig ends, unless the test provokes one on purpose.
    bool rejectionsExpected = false;

private:
    QString m_connectionName;
    QStringList m_connected;
};

// Skips (fails under CI=true) a test whose bus or portal did not start.
#define QUILVO_REQUIRE_PORTAL_BUS(rig)                                                                                \
    do {                                                                                                               \
        if (!(rig).failure().isEmpty())                                                                                \
            QUILVO_SKIP_OR_FAIL_WITHOUT((rig).failure());                                                              \
    } while (false)
