#pragma once

#include "Platform/SecretStore.h"
#include "Writing/RewriteProvider.h"

#include <QString>

#include <mutex>
#include <optional>

// The user's own API keys for the rewrite providers, one keyring item per
// provider (service "com.orvane.quilvo.rewrite", account = the provider's raw
// value), never in the preferences or any file. Keeps no copy of a key.
// Callable from any thread; each call blocks until the keyring answered (it
// may ask the user to unlock it), so interface code calls it off the main
// thread. A keyring that cannot be reached answers false or nothing. Keys are
// never logged.
class RewriteKeyStore {
public:
    static constexpr const char *service = "com.orvane.quilvo.rewrite";

    // The program's store on the desktop keyring (kept by the open
    // SharedObjectScope).
    static RewriteKeyStore &shared();

    // The secret store must outlive this object.
    explicit RewriteKeyStore(SecretStore &store);
    RewriteKeyStore(const RewriteKeyStore &) = delete;
    RewriteKeyStore &operator=(const RewriteKeyStore &) = delete;

    // Stores the key trimmed of white space and line breaks, in one write over
    // any earlier key: a failed save leaves the earlier key in place. A blank
    // key, or one that cannot be encoded as UTF-8 without loss, is refused
    // (false) and changes nothing.
    bool save(const RewriteProvider &provider, const QString &key);
    // The stored key as it was stored; nothing when there is none, it is not
    // UTF-8, or the keyring cannot be reached.
    std::optional<QString> load(const RewriteProvider &provider);
    bool hasKey(const RewriteProvider &provider);
    // True when no key is left for the provider, also when there was none.
    bool remove(const RewriteProvider &provider);

private:
    SecretStore &m_store;
    // One exchange with the keyring at a time.
    std::mutex m_lock;
};
