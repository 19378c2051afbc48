// The one rule for a process-wide object: made on first use (a function's
// static), never destroyed. Other objects may still use it from their
// destructors at exit, whatever order those run in, and nothing is freed
// behind a thread that is still running.
//
//     cGenreSwitcher& cGenreSwitcher::GetInstance()
//     {
//         static tNoDestructor<cGenreSwitcher> switcher;
//         return *switcher;
//     }
#pragma once

#include <new>
#include <utility>

template <class T>
class tNoDestructor {
public:
    template <class... tArgs>
    explicit tNoDestructor(tArgs&&... args)
    {
        new (mStorage) T(std::forward<tArgs>(args)...);
    }
    // The object is left as it is: its destructor never runs.
    ~tNoDestructor() = default;
    tNoDestructor(const tNoDestructor&) = delete;
    tNoDestructor& operator=(const tNoDestructor&) = delete;

    T& operator*() { return *get(); }
    const T& operator*() const { return *get(); }
    T* operator->() { return get(); }
    const T* operator->() const { return get(); }
    T* get() { return std::launder(reinterpret_cast<T*>(mStorage)); }
    const T* get() const { return std::launder(reinterpret_cast<const T*>(mStorage)); }

private:
    alignas(T) unsigned char mStorage[sizeof(T)];
};

#include <memory>
#include <mutex>
#include <vector>

// Keeps an object, never destroyed, until the process ends: for the large
// structures a run has built (a database, a report) and is done with just
// before the program exits. The end of the process gives their memory back
// at once instead of one allocation at a time. Kept objects stay reachable,
// so leak checkers do not count them. Only for objects whose destructors do
// nothing the system does not do at exit (freeing memory, closing
// descriptors).
template <class T>
void KeepUntilExit(std::unique_ptr<T> object)
{
    struct tKept {
        std::mutex lock;
        std::vector<std::shared_ptr<void>> objects;
    };
    static tNoDestructor<tKept> kept;
    std::lock_guard<std::mutex> hold(kept->lock);
    kept->objects.push_back(std::shared_ptr<void>(std::move(object)));
}
