#pragma once

#include "Account/AccountClock.h"
#include "Integration/KeychainManager.h"

#include <QObject>
#include <QString>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

class SerialWorkQueue;

// The account session's keyring items as the session manager uses them: a
// copy in memory, read and changed at once on the main thread, and the
// keyring behind it, read and written in order on a thread of its own (a
// keyring may take many seconds to answer, or wait for the user to unlock
// it), so the main thread never waits for it.
//
// The keyring stays the store that outlives the run: every change is written
// through. When a write fails (no Secret Service, a locked keyring, a refused
// unlock), the session is held in memory only: it keeps working for this run,
// isRemembered() turns false, and no further write is tried (each one could
// ask the user to unlock) until the keyring, asked every few seconds without
// prompting, is unlocked; then everything held is written (or removed) and
// isRemembered() turns true again.
//
// Main thread only. The keychain store and the clock must outlive it.
// Values are never logged.
class AccountSessionStore : public QObject {
    Q_OBJECT

public:
    using Key = KeychainManager::Key;
    using Read = KeychainManager::Read;

    // How often a keyring that refused a write is asked whether it is
    // unlocked now.
    static constexpr AccountClock::Duration unlockProbeInterval = std::chrono::seconds(5);

    AccountSessionStore(KeychainManager &keychain, AccountClock &clock, QObject *parent = nullptr);
    // Waits for the keyring work already queued (writes must not be lost).
    ~AccountSessionStore() override;

    KeychainManager &keychain() const { return m_keychain; }

    // Reads every item from the keyring again, off the main thread; an item
    // changed here that the keyring does not hold yet keeps its value.
    // `done` runs on the main thread once the answers are in (never inside
    // this call, and not when `context` is gone first).
    void reload(QObject *context, std::function<void()> done);
    // Whether the items were read at least once; before that every item reads
    // as unavailable.
    bool isLoaded() const { return m_loaded; }

    // The item as held here: found with its text, missing, or unavailable
    // (the keyring could not be read and nothing was set here since).
    Read read(Key key) const;
    std::optional<QString> get(Key key) const;
    // Whether an item could not be read (and nothing was set here since).
    bool hasUnreadableItems() const;
    void save(const QString &value, Key key);
    void remove(Key key);
    // Removes every item, in key order.
    void clearAll();

    // False while the session is held in memory because the keyring refused it.
    bool isRemembered() const { return !m_heldInMemory; }
    // No keyring work is queued or running (tests wait for this).
    bool isIdle() const { return m_busy == 0; }

signals:
    void rememberedChanged();

private:
    struct Item {
        Read value = Read::unavailable();
        // What the keyring holds may differ: a write is on its way or failed.
        bool unwritten = false;
        quint64 version = 0;
    };

    void set(Key key, const Read &value);
    void write(Key key);
    void holdInMemory();
    void scheduleUnlockProbe();
    void probeFinished(bool unlocked);
    // Runs `job` on the keyring thread, then `finished` here on the main thread.
    void submit(std::function<void()> job, std::function<void()> finished);

    KeychainManager &m_keychain;
    AccountClock &m_clock;
    std::array<Item, 7> m_items;
    bool m_loaded = false;
    bool m_heldInMemory = false;
    // Writes of a flush after an unlock still on their way, and whether one failed.
    int m_flushing = 0;
    bool m_flushFailed = false;
    int m_busy = 0;
    AccountClock::TaskId m_probeTask = 0;
    // Set as the store goes: queued reads are skipped then.
    std::shared_ptr<std::atomic<bool>> m_closing = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<SerialWorkQueue> m_queue;
};
