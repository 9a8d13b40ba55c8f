#include "Recognition/ModelLoadRecord.h"

#include "Common/SharedObjectScope.h"

#include <QFile>

#include <sys/stat.h>

ModelLoadRecord &ModelLoadRecord::shared()
{
    return SharedObjectScope::instance<ModelLoadRecord>([] { return std::make_unique<ModelLoadRecord>(); });
}

std::optional<ModelLoadRecord::Identity> ModelLoadRecord::identityOf(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return Identity{qint64(info.st_size), qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
                    quint64(info.st_ino)};
}

void ModelLoadRecord::recordFailure(const QString &path)
{
    const std::optional<Identity> identity = identityOf(path);
    if (!identity)
        return;
    {
        std::lock_guard lock(m_lock);
        if (m_failed.value(path) == *identity)
            return;
        m_failed.insert(path, *identity);
    }
    emit changed();
}

void ModelLoadRecord::recordLoaded(const QString &path)
{
    {
        std::lock_guard lock(m_lock);
        if (m_failed.remove(path) == 0)
            return;
    }
    emit changed();
}

bool ModelLoadRecord::hasFailed(const QString &path) const
{
    std::optional<Identity> failed;
    {
        std::lock_guard lock(m_lock);
        const auto found = m_failed.constFind(path);
        if (found == m_failed.constEnd())
            return false;
        failed = *found;
    }
    return identityOf(path) == failed;
}
