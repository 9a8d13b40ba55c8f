/*
 * Saves, reads and removes provider keys through a SecretStore, with the provider's raw value as
 * the account. Each of the four operations holds one lock for its whole store call; the lock is
 * not recursive, so they must not call one another.
 */
#include "Writing/RewriteKeyStore.h"

#include "Common/SharedObjectScope.h"

#include "Platform/KeychainSecretStore.h"
#include "Platform/Utf8Text.h"
#include "TextProcessing/TextScan.h"

RewriteKeyStore &RewriteKeyStore::shared()
{
    return SharedObjectScope::instance<RewriteKeyStore>(
        [] { return std::make_unique<RewriteKeyStore>(KeychainSecretStore::shared()); });
}

RewriteKeyStore::RewriteKeyStore(SecretStore &store) : m_store(store) {}

bool RewriteKeyStore::save(const RewriteProvider &provider, const QString &key)
{
    const QString trimmed = TextScan::trimmed(key);
    if (trimmed.isEmpty())
        return false;
    const std::optional<QByteArray> data = Utf8Text::encodeLossless(trimmed);
    if (!data)
        return false;
    // Taken after the checks, so a refused key waits for no other exchange and leaves the store
    // untouched.
    std::lock_guard lock(m_lock);
    return m_store.write(QLatin1String(service), provider.rawValue(), *data);
}

std::optional<QString> RewriteKeyStore::load(const RewriteProvider &provider)
{
    std::lock_guard lock(m_lock);
    const SecretStore::ReadResult result = m_store.read(QLatin1String(service), provider.rawValue());
    if (result.status != SecretStore::ReadStatus::found)
        return std::nullopt;
    return Utf8Text::decodeStrict(result.value);
}

bool RewriteKeyStore::hasKey(const RewriteProvider &provider)
{
    std::lock_guard lock(m_lock);
    // Looks only at the status: an item that is not UTF-8 counts here, while load() gives nothing
    // for it.
    return m_store.read(QLatin1String(service), provider.rawValue()).status == SecretStore::ReadStatus::found;
}

bool RewriteKeyStore::remove(const RewriteProvider &provider)
{
    std::lock_guard lock(m_lock);
    return m_store.remove(QLatin1String(service), provider.rawValue());
}
