#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// The computer going to sleep and waking, and this user's session becoming
// active again, as logind reports them on the system bus.
//
// While started it holds a logind "delay" inhibitor for sleep, so the
// willSleep handlers get to run before the computer sleeps: the lock is
// taken at start and after each wake, and released right after the
// willSleep handlers returned (connect them directly). Without logind
// nothing is reported and nothing fails. Every call is asynchronous; the
// main thread never waits for logind. Main thread.
class LogindSleepWatcher : public QObject {
    Q_OBJECT
public:
    explicit LogindSleepWatcher(const QDBusConnection &systemBus, QObject *parent = nullptr);
    ~LogindSleepWatcher() override;

    void start();
    // Releases the inhibitor and stops reporting. Harmless when stopped.
    void stop();

    bool isRunning() const { return m_running; }
    bool holdsSleepDelay() const { return m_inhibitor >= 0; }
    // The logind object of this process's session; empty until found.
    QString sessionPath() const { return m_sessionPath; }

signals:
    // The computer is about to sleep (handlers run before the lock goes).
    void willSleep();
    void didWake();
    // The session turned from inactive to active (a return to this user).
    void sessionBecameActive();

private slots:
    void prepareForSleep(bool sleeping);
    void sessionPropertiesChanged(const QString &interfaceName, const QVariantMap &changed,
                                  const QStringList &invalidated);

private:
    void takeSleepDelay();
    void releaseSleepDelay();
    void findSession();
    void findSessionThroughAuto();
    void watchSession(const QString &path);
    void readActive();
    void activeIs(bool active);

    QDBusConnection m_bus;
    bool m_running = false;
    bool m_sleeping = false;
    // Moves on at every stop, so answers to earlier requests are dropped.
    quint64 m_generation = 0;
    bool m_inhibitRequested = false;
    int m_inhibitor = -1;
    QString m_sessionPath;
    std::optional<bool> m_active;
};
