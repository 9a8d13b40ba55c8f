#include "Common/SharedObjectScope.h"

#include "Common/BackgroundWork.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThreadPool>
#include <QtGlobal>

#include <mutex>

namespace {

// Recursive: a factory may ask for the objects it is built from.
std::recursive_mutex g_lock;
SharedObjectScope *g_open = nullptr;

} // namespace

SharedObjectScope::SharedObjectScope()
{
    std::lock_guard lock(g_lock);
    m_outer = g_open;
    g_open = this;
}

SharedObjectScope::~SharedObjectScope()
{
    // The app's background jobs use shared objects (a model file check reads
    // the load record); they end before any of them goes. At the program's
    // end a quit has dropped those not begun and told the others
    // (BackgroundWork::Quit): what is left is the work that must finish.
    BackgroundWork::pool().waitForDone();
    for (;;) {
        // Outside the lock: a destructor may ask for another shared object.
        while (Holder newest = takeNewest())
            newest.reset();
        // Audio outputs and sockets are often left to deleteLater(); they
        // must go while the application exists.
        if (QCoreApplication::instance())
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::lock_guard lock(g_lock);
        if (m_entries.empty()) {
            if (g_open != this)
                qFatal("Quilvo: a scope of shared objects closed before a newer one");
            g_open = m_outer;
            return;
        }
    }
}

SharedObjectScope::Holder SharedObjectScope::takeNewest()
{
    std::lock_guard lock(g_lock);
    if (m_entries.empty())
        return Holder(nullptr, nullptr);
    Holder newest = std::move(m_entries.back().object);
    m_entries.pop_back();
    return newest;
}

void *SharedObjectScope::find(std::type_index type)
{
    std::lock_guard lock(g_lock);
    if (!g_open)
        return nullptr;
    for (const Entry &entry : g_open->m_entries) {
        if (entry.type == type)
            return entry.object.get();
    }
    return nullptr;
}

void *SharedObjectScope::findOrMake(std::type_index type, const std::function<Holder()> &make)
{
    std::lock_guard lock(g_lock);
    if (!g_open)
        qFatal("Quilvo: a shared object (%s) was asked for with no scope open", type.name());
    if (void *found = find(type))
        return found;
    Holder made = make();
    void *object = made.get();
    g_open->m_entries.push_back({type, std::move(made)});
    return object;
}

void SharedObjectScope::replace(std::type_index type, Holder object)
{
    Holder previous(nullptr, nullptr);
    {
        std::lock_guard lock(g_lock);
        if (!g_open)
            qFatal("Quilvo: a shared object (%s) was installed with no scope open", type.name());
        std::vector<Entry> &entries = g_open->m_entries;
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if (it->type == type) {
                previous = std::move(it->object);
                entries.erase(it);
                break;
            }
        }
        if (object)
            entries.push_back({type, std::move(object)});
    }
}
