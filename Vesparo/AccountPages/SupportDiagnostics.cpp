#include "SupportDiagnostics.h"

#include "Platform/PrivateFiles.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QSysInfo>

#include <unistd.h>

namespace {

// The first line of a small system file, up to a NUL byte, as UTF-8.
QString readSystemText(const QString &path)
{
    int fd = -1;
    if (PrivateFiles::openForReading(path, fd) != 0)
        return {};
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    QByteArray bytes = file.read(256);
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return QString::fromUtf8(bytes).simplified();
}

} // namespace

QString SupportDiagnostics::machineModel(const ModelSources &sources)
{
    const QString vendor = readSystemText(sources.vendorPath);
    const QString product = readSystemText(sources.productPath);
    const QString firmware = (vendor + QLatin1Char(' ') + product).trimmed();
    if (!firmware.isEmpty())
        return firmware;
    const QString deviceTree = readSystemText(sources.deviceTreeModelPath);
    if (!deviceTree.isEmpty())
        return deviceTree;
    return QStringLiteral("Linux PC");
}

QString SupportDiagnostics::installedVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("0.0.0") : version;
}

QString SupportDiagnostics::operatingSystemVersion()
{
    return QSysInfo::prettyProductName();
}

QString SupportDiagnostics::diagnosticLine(const QString &appVersion, const QString &osVersion, const QString &model)
{
    QStringList parts;
    for (const QString &part : {QStringLiteral("Quilvo ") + appVersion, osVersion, model}) {
        if (!part.isEmpty())
            parts.append(part);
    }
    return QStringLiteral("Attached automatically: ") + parts.join(QStringLiteral(" · "));
}
