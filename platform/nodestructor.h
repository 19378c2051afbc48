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
