#pragma once

#include "Common/RawValueEnum.h"
#include "Platform/SecretStore.h"

#include <QString>

#include <array>
#include <mutex>
#include <optional>

enum class KeychainKeyCase {
    accessToken,
    refreshToken,
    accessTokenExpiresAt,
    deviceSessionId,
    userId,
    userEmail,
    userFullName
};

// The items of the account session; the raw value is the item's account name.
class KeychainManagerKey : public RawValueEnum<KeychainManagerKey, KeychainKeyCase> {
public:
    using enum KeychainKeyCase;

    constexpr KeychainManagerKey(KeychainKeyCase c) : RawValueEnum(c) {}

    static constexpr const std::array<RawValueEntry<KeychainKeyCase>, 7> &entries() { return kEntries; }

private:
    static constexpr std::array<RawValueEntry<KeychainKeyCase>, 7> kEntries{{
        {KeychainKeyCase::accessToken, "supabase_access_token", "Access token"},
        {KeychainKeyCase::refreshToken, "supabase_refresh_token", "Refresh token"},
        {KeychainKeyCase::accessTokenExpiresAt, "supabase_access_token_expires_at", "Access token expiry"},
        {KeychainKeyCase::deviceSessionId, "device_session_id", "Device session"},
        {KeychainKeyCase::userId, "supabase_user_id", "User id"},
        {KeychainKeyCase::userEmail, "supabase_user_email", "User e-mail"},
        {KeychainKeyCase::userFullName, "supabase_user_full_name", "User name"},
    }};
};

// What a lookup found: the text, nothing, or a keyring that cannot answer now.
class KeychainManagerRead {
public:
    enum class Kind { found, missing, unavailable };

    static KeychainManagerRead found(const QString &value) { return {Kind::found, value}; }
    static KeychainManagerRead missing() { return {Kind::missing, {}}; }
    static KeychainManagerRead unavailable() { return {Kind::unavailable, {}}; }

    Kind kind() const { return m_kind; }
    // The text for found, else empty.
    const QString &value() const { return m_value; }

    bool operator==(const KeychainManagerRead &) const = default;

private:
    KeychainManagerRead(Kind kind, const QString &value) : m_kind(kind), m_value(value) {}

    Kind m_kind;
    QString m_value;
};

// The account session's secrets, one keyring item per key, all under one
// service name that depends on the kind of build. Keeps no copy of any value.
// Callable from any thread: one lock per instance is held around each keyring
// call. Values are never logged.
class KeychainManager {
public:
    using Key = KeychainManagerKey;
    using Read = KeychainManagerRead;

    // The process-wide store on the desktop keyring, with the default service.
    static KeychainManager &shared();

    // The store must outlive the manager. No service: the default one.
    explicit KeychainManager(SecretStore &store, const std::optional<QString> &service = std::nullopt);
    KeychainManager(const KeychainManager &) = delete;
    KeychainManager &operator=(const KeychainManager &) = delete;

    const QString &service() const { return m_service; }

    // Found only for valid UTF-8 text; not found = missing; else unavailable.
    Read read(Key key);
    // The found text; none for missing and unavailable alike.
    std::optional<QString> get(Key key);
    // One write over any earlier value. False when the text cannot be encoded
    // without loss or the keyring refused.
    bool save(const QString &value, Key key);
    // True when the item is gone afterwards, also when there was none.
    bool remove(Key key);
    // Removes every key's item, one at a time; failures are ignored.
    void clearAll();
    // Whether the keyring would take a write now without asking the user.
    bool isUnlocked() { return m_store.isUnlocked(); }

    // Setting none removes the item; the result of a write is dropped.
    std::optional<QString> accessToken() { return get(Key::accessToken); }
    void setAccessToken(const std::optional<QString> &value) { set(Key::accessToken, value); }
    std::optional<QString> refreshToken() { return get(Key::refreshToken); }
    void setRefreshToken(const std::optional<QString> &value) { set(Key::refreshToken, value); }
    std::optional<QString> userId() { return get(Key::userId); }
    void setUserId(const std::optional<QString> &value) { set(Key::userId, value); }
    std::optional<QString> userEmail() { return get(Key::userEmail); }
    void setUserEmail(const std::optional<QString> &value) { set(Key::userEmail, value); }

    static constexpr const char *releaseService = "com.orvane.quilvo.auth";
    static constexpr const char *localDevelopmentService = "com.orvane.quilvo.auth.local-dev";

    // A build marked ad hoc, or one run from a development build folder, keeps
    // its items apart from the released program's.
    static bool isLocalDevelopmentBuild(bool adHocBuild, const QString &programPath);
    static QString defaultService(bool adHocBuild, const QString &programPath);
    // The same for this program (the build option and its own path).
    static QString defaultService();

private:
    void set(Key key, const std::optional<QString> &value);

    SecretStore &m_store;
    const QString m_service;
    std::mutex m_lock;
};
