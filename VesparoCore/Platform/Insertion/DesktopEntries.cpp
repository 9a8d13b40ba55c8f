#include "Platform/Insertion/DesktopEntries.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>

namespace {

constexpr qint64 kReloadIntervalMs = 30000;

struct ParsedEntry {
    QString name;
    QString windowClass;
    bool hidden = false;
};

// Only the main group's plain keys matter here.
ParsedEntry parse(const QString &path)
{
    ParsedEntry entry;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > 256 * 1024)
        return entry;
    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == QLatin1String("Name"))
            entry.name = value;
        else if (key == QLatin1String("StartupWMClass"))
            entry.windowClass = value;
        else if (key == QLatin1String("Hidden"))
            entry.hidden = value == QLatin1String("true");
    }
    return entry;
}

} // namespace

std::optional<DesktopEntries::Entry> DesktopEntries::byId(const QString &id)
{
    for (bool missed : {false, true}) {
        loadIfStale(missed);
        const auto found = m_byLowerId.constFind(id.toLower());
        if (found != m_byLowerId.constEnd())
            return *found;
    }
    return std::nullopt;
}

std::optional<DesktopEntries::Entry> DesktopEntries::byWindowClass(const QString &instance, const QString &windowClass)
{
    const QString names[] = {windowClass.toLower(), instance.toLower()};
    for (bool missed : {false, true}) {
        loadIfStale(missed);
        for (const auto *table : {&m_byLowerWindowClass, &m_byLowerId, &m_byLowerLastComponent}) {
            for (const QString &name : names) {
                if (name.isEmpty())
                    continue;
                const auto found = table->constFind(name);
                if (found != table->constEnd())
                    return *found;
            }
        }
    }
    return std::nullopt;
}

void DesktopEntries::loadIfStale(bool missed)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (!m_loaded || (missed && now - m_loadedAtMs >= kReloadIntervalMs)) {
        load();
        m_loaded = true;
        m_loadedAtMs = now;
    }
}

void DesktopEntries::load()
{
    m_byLowerId.clear();
    m_byLowerLastComponent.clear();
    m_byLowerWindowClass.clear();
    // Earlier folders win, as the XDG rules say.
    const QStringList folders = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    for (const QString &folder : folders) {
        const QDir base(folder);
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QString id = base.relativeFilePath(path);
            id.chop(int(qstrlen(".desktop")));
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            const QString lowerId = id.toLower();
            if (m_byLowerId.contains(lowerId))
                continue;
            const ParsedEntry parsed = parse(path);
            const Entry entry{id, parsed.name.isEmpty() ? id : parsed.name};
            m_byLowerId.insert(lowerId, entry);
            if (parsed.hidden)
                continue;
            const QString last = lowerId.section(QLatin1Char('.'), -1);
            if (last != lowerId && !m_byLowerLastComponent.contains(last))
                m_byLowerLastComponent.insert(last, entry);
            if (!parsed.windowClass.isEmpty() && !m_byLowerWindowClass.contains(parsed.windowClass.toLower()))
                m_byLowerWindowClass.insert(parsed.windowClass.toLower(), entry);
        }
    }
}
