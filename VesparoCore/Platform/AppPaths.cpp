#include "AppPaths.h"

#include "Platform/PrivateFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>


namespace {

QString xdgFolder(const char *variable, const char *fallbackBelowHome)
{
    const QString value = qEnvironmentVariable(variable);
    // The XDG rules ignore relative values.
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::homePath() + QLatin1Char('/') + QLatin1String(fallbackBelowHome);
}

} // namespace

QString AppPaths::dataDirectory()
{
    return xdgFolder("XDG_DATA_HOME", ".local/share") + QStringLiteral("/Vesparo");
}

QString AppPaths::configDirectory()
{
    return xdgFolder("XDG_CONFIG_HOME", ".config") + QStringLiteral("/Quilvo");
}

QString AppPaths::preferencesFile()
{
    return configDirectory() + QStringLiteral("/preferences.json");
}

QString AppPaths::databaseFile()
{
    return dataDirectory() + QStringLiteral("/Quilvo.sqlite3");
}

QString AppPaths::modelsDirectory()
{
    return dataDirectory() + QStringLiteral("/Models");
}

QString AppPaths::pendingRecordingsDirectory()
{
    return dataDirectory() + QStringLiteral("/PendingRecordings");
}

QString AppPaths::historyAudioDirectory()
{
    return dataDirectory() + QStringLiteral("/HistoryAudio");
}

QString AppPaths::executableDirectory()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}

bool AppPaths::ensurePrivateDirectory(const QString &path)
{
    return PrivateFiles::makeDirectory(path) == 0;
}
