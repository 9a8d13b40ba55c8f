#include "Account/AccountSessionStore.h"

#include "Audio/SerialWorkQueue.h"

#include <QPointer>

#include <algorithm>

#include <vector>

namespace {

std::size_t indexOf(KeychainManager::Key key)
{
    return std::size_t(key.value());
}

} // namespace

AccountSessionStore::AccountSessionStore(KeychainManager &keychain, AccountClock &clock, QObject *parent)
    : QObject(parent)
    , m_keychain(keychain)
    , m_clock(clock)
    , m_queue(std::make_unique<SerialWorkQueue>("Quilvo keyring"))
{
}

AccountSessionStore::~AccountSessionStore()
{
    m_clock.cancel(m_probeTask);
    // Runs the writes still queued; reads, whose answers nobody takes any
    // more, stop at the next key (each can wait long on a slow keyring).
    m_closing->store(true);
    m_queue.reset();
}

void AccountSessionStore::submit(std::function<void()> job, std::function<void()> finished)
{
    ++m_busy;
    m_queue->async([this, job = std::move(job), finished = std::move(finished)]() mutable {
        job();
        // `this` outlives the queue: the destructor waits for it.
        QMetaObject::invokeMethod(
            this,
            [this, finished = std::move(finished)] {
                --m_busy;
                finished();
            },
            Qt::QueuedConnection);
    });
}

void AccountSessionStore::reload(QObject *context, std::function<void()> done)
{
    auto answers = std::make_shared<std::vector<Read>>(m_items.size(), Read::unavailable());
    KeychainManager *keychain = &m_keychain;
    QPointer<QObject> guard(context);
    submit(
        [keychain, answers, closing = m_closing] {
            for (const Key key : Key::allCases()) {
                if (closing->load())
                    return;
                (*answers)[indexOf(key)] = keychain->read(key);
            }
        },
        [this, answers, guard, done = std::move(done)] {
            for (std::size_t i = 0; i < m_items.size(); ++i) {
                if (!m_items[i].unwritten)
                    m_items[i].value = (*answers)[i];
            }
            m_loaded = true;
            if (guard && done)
                done();
        });
}

KeychainManager::Read AccountSessionStore::read(Key key) const
{
    return m_items[indexOf(key)].value;
}

std::optional<QString> AccountSessionStore::get(Key key) const
{
    const Read &value = read(key);
    if (value.kind() != Read::Kind::found)
        return std::nullopt;
    return value.value();
}

bool AccountSessionStore::hasUnreadableItems() const
{
    return std::any_of(m_items.begin(), m_items.end(),
                       [](const Item &item) { return item.value.kind() == Read::Kind::unavailable; });
}

void AccountSessionStore::save(const QString &value, Key key)
{
    set(key, Read::found(value));
}

void AccountSessionStore::remove(Key key)
{
    set(key, Read::missing());
}

void AccountSessionStore::clearAll()
{
    for (const Key key : Key::allCases())
        remove(key);
}

void AccountSessionStore::set(Key key, const Read &value)
{
    Item &item = m_items[indexOf(key)];
    item.value = value;
    item.unwritten = true;
    ++item.version;
    // Held in memory: the next unlock writes it; trying now could prompt.
    if (!m_heldInMemory)
        write(key);
}

void AccountSessionStore::write(Key key)
{
    const Item &item = m_items[indexOf(key)];
    const quint64 version = item.version;
    const std::optional<QString> value =
        item.value.kind() == Read::Kind::found ? std::optional<QString>(item.value.value()) : std::nullopt;
    const bool flush = m_heldInMemory;
    auto written = std::make_shared<bool>(false);
    KeychainManager *keychain = &m_keychain;
    submit(
        [keychain, key, value, written] { *written = value ? keychain->save(*value, key) : keychain->remove(key); },
        [this, key, version, written, flush] {
            Item &item = m_items[indexOf(key)];
            if (*written && item.version == version)
                item.unwritten = false;
            if (!flush) {
                if (!*written)
                    holdInMemory();
                return;
            }
            m_flushFailed = m_flushFailed || !*written;
            if (--m_flushing > 0)
                return;
            if (m_flushFailed) {
                scheduleUnlockProbe();
                return;
            }
            m_heldInMemory = false;
            // What changed while the flush ran goes the ordinary way now.
            for (const Key each : Key::allCases()) {
                if (m_items[indexOf(each)].unwritten)
                    write(each);
            }
            emit rememberedChanged();
        });
}

void AccountSessionStore::holdInMemory()
{
    if (m_heldInMemory)
        return;
    m_heldInMemory = true;
    scheduleUnlockProbe();
    emit rememberedChanged();
}

void AccountSessionStore::scheduleUnlockProbe()
{
    m_clock.cancel(m_probeTask);
    m_probeTask = m_clock.schedule(unlockProbeInterval, [this] {
        m_probeTask = 0;
        auto unlocked = std::make_shared<bool>(false);
        KeychainManager *keychain = &m_keychain;
        submit(
            [keychain, unlocked, closing = m_closing] {
                if (!closing->load())
                    *unlocked = keychain->isUnlocked();
            },
            [this, unlocked] { probeFinished(*unlocked); });
    });
}

void AccountSessionStore::probeFinished(bool unlocked)
{
    if (!m_heldInMemory)
        return;
    if (!unlocked) {
        scheduleUnlockProbe();
        return;
    }
    m_flushFailed = false;
    m_flushing = 0;
    for (const Key key : Key::allCases()) {
        if (m_items[indexOf(key)].unwritten) {
            ++m_flushing;
            write(key);
        }
    }
    if (m_flushing == 0) {
        m_heldInMemory = false;
        emit rememberedChanged();
    }
}
