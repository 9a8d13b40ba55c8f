#pragma once

#include <QString>

#include <functional>
#include <optional>

class PreferencesStore;

// How the account service knows this computer: a hash that stays the same
// for the machine (the machine id itself is never sent) and a label for the
// devices list. Keeps no state; every call reads its sources afresh.
// Synchronous, on the caller's thread; the label may ask hostnamed on the
// system bus and wait up to half a second for it: not on the main thread.
class DeviceIdentity {
public:
    // Joined in front of the machine id before hashing.
    static constexpr const char *hashPrefix = "tarpo-keyring-k7:";
    // Where a made-up identifier is kept when the machine has none.
    static constexpr const char *fallbackKey = "accountDeviceFallbackIdentifier";

    // hostnamed's "PrettyHostname" over the system bus.
    static std::optional<QString> hostnamedPrettyHostname();
    static QString systemHostName();

    struct Sources {
        QString machineIdPath = QStringLiteral("/etc/machine-id");
        // Keeps the fallback identifier; without one there is no fallback.
        PreferencesStore *preferences = nullptr;
        // The name the user gave the computer; none when it cannot be had.
        std::function<std::optional<QString>()> prettyHostname = hostnamedPrettyHostname;
        std::function<QString()> hostName = systemHostName;
    };

    // The machine's own sources, without a fallback store.
    DeviceIdentity();
    explicit DeviceIdentity(Sources sources);

    // 64 lower-case hex digits of SHA-256 over the prefix and the machine id
    // (or, when the machine has none, the stored fallback identifier); none
    // when neither can be had or the machine id is empty.
    std::optional<QString> sessionDeviceHash() const;
    // The pretty host name, else the host name, else "This computer"
    // (trimmed; blanks count as none). Never fails.
    QString deviceLabel() const;

private:
    std::optional<QString> hash(const QString &salt) const;
    // The machine id trimmed; none when the file cannot be read.
    std::optional<QString> platformUUID() const;
    // The stored identifier, made and stored (upper-case UUID) when missing
    // or empty; none without a preferences store.
    std::optional<QString> fallbackUUID() const;

    Sources m_sources;
};
