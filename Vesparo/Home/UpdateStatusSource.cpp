/*
 * Reads the application's version on each call, so one set later replaces the fallback.
 */
#include "UpdateStatusSource.h"

#include <QCoreApplication>

QString UpdateStatusSource::installedVersion() const
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("0.3.0") : version;
}
