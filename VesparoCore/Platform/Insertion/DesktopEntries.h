#pragma once

#include <QFuture>
#include <QHash>
#include <QString>
#include <QThreadPool>

#include <optional>

// The installed applications' desktop entries, for naming a window's
// application: its desktop-entry id (the file name without ".desktop", folders
// joined by "-") and its display name. A desktop has hundreds of them, so they
// are read on a worker thread from construction on, and read again there, at
// most every 30 s, when a lookup finds nothing; that lookup answers from what
// was read before. Only a lookup made before the first reading is done waits
// for it.
class DesktopEntries {
public:
    struct Entry {
        QString id;
        QString name;
    };

    DesktopEntries();

    std::optional<Entry> byId(const QString &id);
    // The entry whose StartupWMClass is the window's class or instance, else
    // the one whose id is either of them (ignoring case, also as the last
    // component of a reverse-domain id).
    std::optional<Entry> byWindowClass(const QString &instance, const QString &windowClass);

    // Finished once lookups no longer wait.
    QFuture<void> firstReading() const { return m_firstReading; }

private:
    struct Tables {
        QHash<QString, Entry> byLowerId;
        QHash<QString, Entry> byLowerLastComponent;
        QHash<QString, Entry> byLowerWindowClass;
    };
    static Tables read();
    const Tables &current(bool missed);

    // A thread of its own: a lookup may wait for the first reading, which
    // must never queue behind other work of the shared pool.
    QThreadPool m_thread;
    Tables m_tables;
    bool m_hasTables = false;
    QFuture<Tables> m_reading; // the reading in flight, if any
    QFuture<void> m_firstReading;
    qint64 m_readStartedAtMs = 0;
};
