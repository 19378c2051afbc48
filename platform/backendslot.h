// The slot that holds an area's backend: the Linux backend unless a test has
// installed another. Safe to read from several threads; installing is for
// tests, between their calls.
#pragma once

#include <atomic>

template <class I, I& (*Linux)()>
class cBackendSlot {
public:
    // The backend in use.
    I& Get() const
    {
        I* b = mInstalled.load(std::memory_order_acquire);
        return b ? *b : Linux();
    }
    // Installs a backend (null: the Linux backend) and returns the one it
    // replaces. The caller keeps ownership.
    I* Set(I* backend)
    {
        I* old = mInstalled.exchange(backend, std::memory_order_acq_rel);
        return old ? old : &Linux();
    }

private:
    std::atomic<I*> mInstalled{nullptr};
};
