#pragma once

#include "Platform/SecretStore.h"

#include <chrono>

// Secrets in the desktop keyring (the Secret Service, or whatever QtKeychain
// finds on this desktop), never in a plain file: QtKeychain's insecure
// fallback stays off. Every job runs on one thread of this layer's own, shared
// by all instances (QtKeychain queues its jobs in a per-process executor that
// must stay on one thread); callers on any other thread block until the
// keyring answered, without running an event loop of their own. The thread
// ends with the open SharedObjectScope. A keyring that does not answer within
// the time limit counts as unavailable; so does one that a read still waits
// for when the program quits (BackgroundWork::quitting()): nobody takes that
// answer, and a keyring still starting up would hold the quit. A write waits
// it out. The Secret Service client answers through GLib, so Qt's GLib event
// dispatcher (the default on Linux) must run that thread's loop.
class KeychainSecretStore : public SecretStore {
public:
    explicit KeychainSecretStore(std::chrono::milliseconds timeout = std::chrono::seconds(30));

    // The program's instance (kept by the open SharedObjectScope).
    static KeychainSecretStore &shared();

    // Not found = missing; any other error, or no answer in time = unavailable.
    ReadResult read(const QString &service, const QString &account) override;
    bool write(const QString &service, const QString &account, const QByteArray &value) override;
    // True when the item is gone, also when there was none.
    bool remove(const QString &service, const QString &account) override;
    // The Secret Service answers and its default collection exists and is
    // unlocked (asked over the session bus, never prompting).
    bool isUnlocked() override;

private:
    std::chrono::milliseconds m_timeout;
};
