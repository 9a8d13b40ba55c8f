#include "StorePersistence.h"

#include "PrivateFile.h"

#include <QDir>
#include <QFileInfo>

#include <utility>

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
        open();
    } catch (const PersistenceFailure &) {
        // Kept in the failure (for good, or until an open succeeds).
    }
}

void StorePersistence::open() const
{
    try {
        m_database = std::make_unique<LocalDatabase>(m_databaseURL);
        m_openFailure.reset();
    } catch (const RetryableOpenFailure &failure) {
        m_openFailure = failure.message();
        throw;
    } catch (const PersistenceFailure &failure) {
        m_failure = failure.message();
        throw;
    } catch (const std::exception &error) {
        m_failure = QString::fromLocal8Bit(error.what());
        throw PersistenceFailure(*m_failure);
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
    if (!m_database) {
        if (!m_openFailure)
            throw PersistenceFailure(unavailableMessage());
        open();
    }
    if (m_migration) {
        // Nothing new may be written beside an older file that was not read.
        const std::function<void(LocalDatabase &)> migration = std::exchange(m_migration, {});
        try {
            migration(*m_database);
        } catch (const PersistenceFailure &failure) {
            m_failure = failure.message();
            throw;
        }
    }
    return *m_database;
}

void StorePersistence::removeLegacyCopies()
{
    PrivateFile::removeIfPresent(m_legacyURL);
    PrivateFile::removeIfPresent(backupURL());
}
