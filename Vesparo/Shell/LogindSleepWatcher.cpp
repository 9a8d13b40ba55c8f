#include "LogindSleepWatcher.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>

#include <fcntl.h>
#include <unistd.h>

#include <functional>

namespace {

const QString service = QStringLiteral("org.freedesktop.login1");
const QString managerPath = QStringLiteral("/org/freedesktop/login1");
const QString managerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString sessionInterface = QStringLiteral("org.freedesktop.login1.Session");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

QDBusMessage managerCall(const QString &method)
{
    return QDBusMessage::createMethodCall(service, managerPath, managerInterface, method);
}

QDBusMessage propertyRead(const QString &path, const QString &property)
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, propertiesInterface, QStringLiteral("Get"));
    message << sessionInterface << property;
    return message;
}

} // namespace

LogindSleepWatcher::LogindSleepWatcher(const QDBusConnection &systemBus, QObject *parent)
    : QObject(parent), m_bus(systemBus)
{
}

LogindSleepWatcher::~LogindSleepWatcher()
{
    stop();
}

void LogindSleepWatcher::start()
{
    if (m_running || !m_bus.isConnected())
        return;
    m_running = true;
    m_bus.connect(service, managerPath, managerInterface, QStringLiteral("PrepareForSleep"), this,
                  SLOT(prepareForSleep(bool)));
    takeSleepDelay();
    findSession();
}

void LogindSleepWatcher::stop()
{
    if (!m_running)
        return;
    m_running = false;
    ++m_generation;
    m_bus.disconnect(service, managerPath, managerInterface, QStringLiteral("PrepareForSleep"), this,
                     SLOT(prepareForSleep(bool)));
    if (!m_sessionPath.isEmpty()) {
        m_bus.disconnect(service, m_sessionPath, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
                         SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList)));
    }
    m_sessionPath.clear();
    m_active.reset();
    m_sleeping = false;
    m_inhibitRequested = false;
    releaseSleepDelay();
}

void LogindSleepWatcher::prepareForSleep(bool sleeping)
{
    if (!m_running)
        return;
    if (sleeping) {
        m_sleeping = true;
        emit willSleep();
        releaseSleepDelay();
    } else {
        m_sleeping = false;
        emit didWake();
        takeSleepDelay();
    }
}

void LogindSleepWatcher::takeSleepDelay()
{
    if (m_inhibitor >= 0 || m_inhibitRequested)
        return;
    QDBusMessage call = managerCall(QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Quilvo")
         << QStringLiteral("A dictation take is ended before the computer sleeps.") << QStringLiteral("delay");
    m_inhibitRequested = true;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    const quint64 generation = m_generation;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
        if (generation != m_generation)
            return;
        m_inhibitRequested = false;
        if (reply.isError() || !reply.value().isValid())
            return;
        // A copy of our own, closed on exec so no child process keeps the lock.
        const int fd = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 3);
        if (fd < 0)
            return;
        if (!m_running || m_sleeping || m_inhibitor >= 0) {
            // The lock came too late to be of use (or twice).
            ::close(fd);
            return;
        }
        m_inhibitor = fd;
    });
}

void LogindSleepWatcher::releaseSleepDelay()
{
    if (m_inhibitor < 0)
        return;
    ::close(m_inhibitor);
    m_inhibitor = -1;
}

void LogindSleepWatcher::findSession()
{
    QDBusMessage call = managerCall(QStringLiteral("GetSessionByPID"));
    call << quint32(::getpid());
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    const quint64 generation = m_generation;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        if (generation != m_generation)
            return;
        if (reply.isError()) {
            // Started outside the session's processes (a user service, for
            // one): logind's "auto" session is the user's display session.
            findSessionThroughAuto();
            return;
        }
        watchSession(reply.value().path());
    });
}

void LogindSleepWatcher::findSessionThroughAuto()
{
    auto *watcher = new QDBusPendingCallWatcher(
        m_bus.asyncCall(propertyRead(QStringLiteral("/org/freedesktop/login1/session/auto"), QStringLiteral("Id"))),
        this);
    const quint64 generation = m_generation;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        QDBusPendingReply<QDBusVariant> id = *watcher;
        if (generation != m_generation || id.isError())
            return;
        QDBusMessage call = managerCall(QStringLiteral("GetSession"));
        call << id.value().variant().toString();
        auto *pathWatcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
        connect(pathWatcher, &QDBusPendingCallWatcher::finished, this, [this, pathWatcher, generation] {
            pathWatcher->deleteLater();
            QDBusPendingReply<QDBusObjectPath> reply = *pathWatcher;
            if (generation == m_generation && !reply.isError())
                watchSession(reply.value().path());
        });
    });
}

void LogindSleepWatcher::watchSession(const QString &path)
{
    if (path.isEmpty())
        return;
    m_sessionPath = path;
    m_bus.connect(service, path, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
                  SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList)));
    readActive();
}

void LogindSleepWatcher::readActive()
{
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(propertyRead(m_sessionPath, QStringLiteral("Active"))),
                                                this);
    const quint64 generation = m_generation;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        QDBusPendingReply<QDBusVariant> reply = *watcher;
        if (generation == m_generation && !reply.isError())
            activeIs(reply.value().variant().toBool());
    });
}

void LogindSleepWatcher::sessionPropertiesChanged(const QString &interfaceName, const QVariantMap &changed,
                                                  const QStringList &invalidated)
{
    if (!m_running || interfaceName != sessionInterface)
        return;
    const auto active = changed.constFind(QStringLiteral("Active"));
    if (active != changed.constEnd())
        activeIs(active->toBool());
    else if (invalidated.contains(QStringLiteral("Active")))
        readActive();
}

void LogindSleepWatcher::activeIs(bool active)
{
    // The first reading only sets the starting point.
    const bool turnedActive = active && m_active.has_value() && !*m_active;
    m_active = active;
    if (turnedActive)
        emit sessionBecameActive();
}
