#include "StorePersistence.h"

#include "PrivateFile.h"

#include <QDir>
#include <QFileInfo>

StorePersistence::StorePersistence(const QString &collection, const QString &legacyName, const QString &fileURL)
    : m_collection(collection)
{
    if (fileURL.isEmpty()) {
        m_databaseURL = LocalDatabase::defaultURL();
        m_legacyURL = QFileInfo(m_databaseURL).absolutePath() + QLatin1Char('/') + legacyName;
    } else {
        m_legacyURL = fileURL;
        m_databaseURL = fileURL + QStringLiteral(".sqlite3");
    }
    try {
        m_database = std::make_unique<LocalDatabase>(m_databaseURL);
    } catch (const PersistenceFailure &failure) {
        m_failure = failure.message();
    } catch (const std::exception &error) {
        m_failure = QString::fromLocal8Bit(error.what());
    }
}

QString StorePersistence::unavailableMessage()
{
    return QStringLiteral("Local storage is unavailable.");
}

void StorePersistence::recordFailure(const QString &message)
{
    if (!m_failure)
        m_failure = message;
}

LocalDatabase &StorePersistence::usableDatabase() const
{
    if (m_failure)
        throw PersistenceFailure(*m_failure);
    if (!m_database)
        throw PersistenceFailure(unavailableMessage());
    return *m_database;
}

void StorePersistence::removeLegacyCopies()
{
    PrivateFile::removeIfPresent(m_legacyURL);
    PrivateFile::removeIfPresent(backupURL());
}
