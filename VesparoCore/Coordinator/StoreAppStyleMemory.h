#pragma once

#include "Coordinator/CoordinatorServices.h"

class AppStyleStore;

// The dictation coordinator's view of the per-application style store.
// Holds a reference: the store must outlive it. Main thread, like the store.
class StoreAppStyleMemory : public AppStyleMemory {
public:
    explicit StoreAppStyleMemory(AppStyleStore &store) : m_store(store) {}

    std::optional<LocalWritingStyle> style(const QString &bundleIdentifier) const override;
    bool rememberIfAbsent(const QString &bundleIdentifier, const QString &appName, LocalWritingStyle style) override;

private:
    AppStyleStore &m_store;
};
