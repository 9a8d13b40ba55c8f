#pragma once

#include <QHash>
#include <QString>

#include <optional>

// The installed applications' desktop entries, for naming a window's
// application: its desktop-entry id (the file name without ".desktop", folders
// joined by "-") and its display name. Read from the XDG data folders on first
// use and read again, at most every 30 s, when a lookup finds nothing.
class DesktopEntries {
public:
    struct Entry {
        QString id;
        QString name;
    };

    std::optional<Entry> byId(const QString &id);
    // The entry whose StartupWMClass is the window's class or instance, else
    // the one whose id is either of them (ignoring case, also as the last
    // component of a reverse-domain id).
    std::optional<Entry> byWindowClass(const QString &instance, const QString &windowClass);

private:
    void loadIfStale(bool missed);
    void load();

    bool m_loaded = false;
    qint64 m_loadedAtMs = 0;
    QHash<QString, Entry> m_byLowerId;
    QHash<QString, Entry> m_byLowerLastComponent;
    QHash<QString, Entry> m_byLowerWindowClass;
};
