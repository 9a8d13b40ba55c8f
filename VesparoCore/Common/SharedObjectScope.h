#pragma once

#include <functional>
#include <memory>
#include <typeindex>
#include <vector>

// Owns the objects the whole program shares (the ones a type hands out
// through its shared() accessor): each is made on first use and kept until
// the scope closes, never in static storage. The program opens one scope
// right after its QApplication and closes it once everything that uses the
// shared objects has gone, so they are destroyed (newest first, so an object
// goes before the ones it was built from) while the application and its
// audio, D-Bus and network backends still exist, not by the exit handlers
// after main() returned. Asking for a shared object while no scope is open is
// a programming error and ends the program. Scopes nest: the newest open one
// serves, and must close first (a test opens its own to see objects go).
//
// Any thread may ask. A factory runs on the asking thread with the scope's
// lock held; it may ask for other shared objects, which are then made first
// and outlive it. Objects that belong to the main thread must be asked for
// there first.
class SharedObjectScope {
public:
    SharedObjectScope();
    // Waits for the app's background work (BackgroundWork: what a quit left
    // of it, at the program's end), destroys the objects newest first
    // (one made meanwhile goes too), then runs the deletions they left to the
    // event loop (deleteLater), while the application still exists.
    ~SharedObjectScope();
    SharedObjectScope(const SharedObjectScope &) = delete;
    SharedObjectScope &operator=(const SharedObjectScope &) = delete;

    // The object of type T, made by `make` (returning std::unique_ptr<T>)
    // when there is none yet.
    template <typename T, typename Make>
    static T &instance(Make &&make)
    {
        return *static_cast<T *>(findOrMake(typeid(T), [&make]() -> Holder {
            std::unique_ptr<T> made = make();
            return Holder(made.release(), [](void *object) { delete static_cast<T *>(object); });
        }));
    }

    // Puts `object` in place of the object of type T (which is destroyed);
    // null just removes it, so the next use makes a new one.
    template <typename T>
    static void install(std::unique_ptr<T> object)
    {
        replace(typeid(T), Holder(object.release(), [](void *made) { delete static_cast<T *>(made); }));
    }

    // The object of type T when it exists, else null.
    template <typename T>
    static T *existing()
    {
        return static_cast<T *>(find(typeid(T)));
    }

private:
    using Holder = std::unique_ptr<void, void (*)(void *)>;
    struct Entry {
        std::type_index type;
        Holder object;
    };

    static void *findOrMake(std::type_index type, const std::function<Holder()> &make);
    static void *find(std::type_index type);
    static void replace(std::type_index type, Holder object);
    // Takes the newest object out, or gives null when none is left.
    Holder takeNewest();

    SharedObjectScope *m_outer = nullptr;
    std::vector<Entry> m_entries;
};
