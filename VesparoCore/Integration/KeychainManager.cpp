#include "Integration/KeychainManager.h"

#include "Common/SharedObjectScope.h"
#include "Platform/KeychainSecretStore.h"
#include "Platform/Utf8Text.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

QString programPath()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

} // namespace

KeychainManager &KeychainManager::shared()
{
    return SharedObjectScope::instance<KeychainManager>(
        [] { return std::make_unique<KeychainManager>(KeychainSecretStore::shared()); });
}

KeychainManager::KeychainManager(SecretStore &store, const std::optional<QString> &service)
    : m_store(store), m_service(service.value_or(defaultService()))
{
}

KeychainManager::Read KeychainManager::read(Key key)
{
    std::lock_guard lock(m_lock);
    const SecretStore::ReadResult result = m_store.read(m_service, key.rawValue());
    switch (result.status) {
    case SecretStore::ReadStatus::found:
        if (auto text = Utf8Text::decodeStrict(result.value))
            return Read::found(*text);
        return Read::unavailable();
    case SecretStore::ReadStatus::missing:
        return Read::missing();
    case SecretStore::ReadStatus::unavailable:
        break;
    }
    return Read::unavailable();
}

std::optional<QString> KeychainManager::get(Key key)
{
    const Read result = read(key);
    if (result.kind() == Read::Kind::found)
        return result.value();
    return std::nullopt;
}

bool KeychainManager::save(const QString &value, Key key)
{
    std::lock_guard lock(m_lock);
    const auto data = Utf8Text::encodeLossless(value);
    if (!data)
        return false;
    return m_store.write(m_service, key.rawValue(), *data);
}

bool KeychainManager::remove(Key key)
{
    std::lock_guard lock(m_lock);
    return m_store.remove(m_service, key.rawValue());
}

void KeychainManager::clearAll()
{
    for (const Key key : Key::allCases()) {
        std::lock_guard lock(m_lock);
        m_store.remove(m_service, key.rawValue());
    }
}

void KeychainManager::set(Key key, const std::optional<QString> &value)
{
    if (value)
        save(*value, key);
    else
        remove(key);
}

bool KeychainManager::isLocalDevelopmentBuild(bool adHocBuild, const QString &programPath)
{
    return adHocBuild || programPath.contains(QLatin1String("/Build.noindex/"))
        || programPath.contains(QLatin1String("/.build/"));
}

QString KeychainManager::defaultService(bool adHocBuild, const QString &programPath)
{
    return QLatin1String(isLocalDevelopmentBuild(adHocBuild, programPath) ? localDevelopmentService : releaseService);
}

QString KeychainManager::defaultService()
{
#ifdef QUILVO_AD_HOC_BUILD
    constexpr bool adHocBuild = true;
#else
    constexpr bool adHocBuild = false;
#endif
    return defaultService(adHocBuild, programPath());
}
