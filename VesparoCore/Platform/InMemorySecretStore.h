/*
 * Keeps secrets in a hash keyed by the pair of service and account, with one mutex held for the
 * whole of each call, so calls from several threads take turns. Read, write and remove check the
 * availability flag first; while it is off they report failure and leave the items untouched, so
 * those can be read again once it is back on.
 */
#pragma once

#include "Platform/SecretStore.h"

#include <QHash>
#include <QPair>

#include <mutex>

// A secret store held in memory, for tests; can be made unavailable.
class InMemorySecretStore : public SecretStore {
public:
    ReadResult read(const QString &service, const QString &account) override
    {
        std::lock_guard lock(m_mutex);
        if (!m_available)
            return {ReadStatus::unavailable, {}};
        const auto it = m_items.constFind({service, account});
        if (it == m_items.constEnd())
            return {ReadStatus::missing, {}};
        return {ReadStatus::found, *it};
    }

    bool write(const QString &service, const QString &account, const QByteArray &value) override
    {
        std::lock_guard lock(m_mutex);
        if (!m_available)
            return false;
        m_items.insert({service, account}, value);
        return true;
    }

    bool remove(const QString &service, const QString &account) override
    {
        std::lock_guard lock(m_mutex);
        if (!m_available)
            return false;
        // True even when the pair was absent: it tells that the store was available.
        m_items.remove({service, account});
        return true;
    }

    bool isUnlocked() override
    {
        std::lock_guard lock(m_mutex);
        return m_available;
    }

    void setAvailable(bool available)
    {
        std::lock_guard lock(m_mutex);
        m_available = available;
    }

private:
    std::mutex m_mutex;
    bool m_available = true;
    QHash<QPair<QString, QString>, QByteArray> m_items;
};
