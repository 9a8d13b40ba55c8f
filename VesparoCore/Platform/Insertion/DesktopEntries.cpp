#include "Platform/Insertion/DesktopEntries.h"

#include "Platform/PrivateFiles.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

namespace {

constexpr qint64 kReloadIntervalMs = 30000;

struct ParsedEntry {
    QString name;
    QString windowClass;
    bool hidden = false;
};

// Only the main group's plain keys matter here. Read whole and split: the
// files are small, and most of their lines are translations skipped here.
ParsedEntry parse(const QString &path)
{
    ParsedEntry entry;
    QByteArray contents;
    if (PrivateFiles::readAll(path, contents, 256 * 1024) != 0)
        return entry;
    bool inMainGroup = false;
    const QByteArrayView all(contents);
    for (qsizetype start = 0; start < all.size();) {
        qsizetype end = all.indexOf('\n', start);
        if (end < 0)
            end = all.size();
        const QByteArrayView line = all.sliced(start, end - start).trimmed();
        start = end + 1;
        if (line.startsWith('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype equals = line.indexOf('=');
        if (equals <= 0)
            continue;
        const QByteArrayView key = line.first(equals).trimmed();
        const auto value = [&] { return QString::fromUtf8(line.sliced(equals + 1).trimmed()); };
        if (key == "Name")
            entry.name = value();
        else if (key == "StartupWMClass")
            entry.windowClass = value();
        else if (key == "Hidden")
            entry.hidden = value() == QLatin1String("true");
    }
    return entry;
}

} // namespace

DesktopEntries::DesktopEntries()
{
    m_thread.setMaxThreadCount(1);
    m_reading = QtConcurrent::run(&m_thread, &DesktopEntries::read);
    m_firstReading = m_reading;
    m_readStartedAtMs = QDateTime::currentMSecsSinceEpoch();
}

std::optional<DesktopEntries::Entry> DesktopEntries::byId(const QString &id)
{
    for (bool missed : {false, true}) {
        const Tables &tables = current(missed);
        const auto found = tables.byLowerId.constFind(id.toLower());
        if (found != tables.byLowerId.constEnd())
            return *found;
    }
    return std::nullopt;
}

std::optional<DesktopEntries::Entry> DesktopEntries::byWindowClass(const QString &instance, const QString &windowClass)
{
    const QString names[] = {windowClass.toLower(), instance.toLower()};
    for (bool missed : {false, true}) {
        const Tables &tables = current(missed);
        for (const auto *table : {&tables.byLowerWindowClass, &tables.byLowerId, &tables.byLowerLastComponent}) {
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

const DesktopEntries::Tables &DesktopEntries::current(bool missed)
{
    // Without any tables yet, the first reading is waited for.
    if (m_reading.isValid() && (!m_hasTables || m_reading.isFinished())) {
        m_tables = m_reading.result();
        m_hasTables = true;
        m_reading = {};
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (missed && !m_reading.isValid() && now - m_readStartedAtMs >= kReloadIntervalMs) {
        m_reading = QtConcurrent::run(&m_thread, &DesktopEntries::read);
        m_readStartedAtMs = now;
    }
    return m_tables;
}

DesktopEntries::Tables DesktopEntries::read()
{
    Tables tables;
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
            if (tables.byLowerId.contains(lowerId))
                continue;
            const ParsedEntry parsed = parse(path);
            const Entry entry{id, parsed.name.isEmpty() ? id : parsed.name};
            tables.byLowerId.insert(lowerId, entry);
            if (parsed.hidden)
                continue;
            const QString last = lowerId.section(QLatin1Char('.'), -1);
            if (last != lowerId && !tables.byLowerLastComponent.contains(last))
                tables.byLowerLastComponent.insert(last, entry);
            if (!parsed.windowClass.isEmpty() && !tables.byLowerWindowClass.contains(parsed.windowClass.toLower()))
                tables.byLowerWindowClass.insert(parsed.windowClass.toLower(), entry);
        }
    }
    return tables;
}
