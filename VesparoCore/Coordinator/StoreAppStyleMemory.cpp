/*
 * Forwards the coordinator's style lookups and remembering unchanged to the application style
 * store, adding no state or checks of its own.
 */
#include "StoreAppStyleMemory.h"

#include "Stores/AppStyleStore.h"

std::optional<LocalWritingStyle> StoreAppStyleMemory::style(const QString &bundleIdentifier) const
{
    return m_store.style(bundleIdentifier);
}

bool StoreAppStyleMemory::rememberIfAbsent(const QString &bundleIdentifier, const QString &appName,
                                           LocalWritingStyle style)
{
    return m_store.rememberIfAbsent(bundleIdentifier, appName, style);
}
