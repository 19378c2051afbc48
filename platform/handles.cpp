/*
 * Gives out numeric handles for shared objects and turns them back into the objects, through one
 * table behind one mutex. Registering stores a reference under a fresh key. Lookup copies that
 * reference, so the object outlives both the lock and a later removal, while unregistering moves
 * it out to the caller. An unknown handle sets the last error and gives null.
 */
#include "platform/handles.h"
#include "platform/nodestructor.h"

#include <mutex>
#include <unordered_map>

namespace {

struct cHandleTable {
    std::mutex lock;
    std::unordered_map<uintptr_t, std::shared_ptr<cHandleObject>> objects;
    // Handles count up and are never reused within a run; they start well
    // away from 0 and stay below the all-ones value of INVALID_HANDLE_VALUE.
    uintptr_t next = 0x10000;
};

cHandleTable& Table()
{
    static tNoDestructor<cHandleTable> table;
    return *table;
}

} // namespace

HANDLE RegisterHandle(std::shared_ptr<cHandleObject> object)
{
    cHandleTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    uintptr_t key = t.next;
    // Steps of 4 keep the two low bits clear: 0x10000, 0x10004, 0x10008.
    t.next += 4;
    t.objects.emplace(key, std::move(object));
    return reinterpret_cast<HANDLE>(key);
}

std::shared_ptr<cHandleObject> LookupHandleObject(HANDLE handle)
{
    cHandleTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
    if (it == t.objects.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return it->second;
}

std::shared_ptr<cHandleObject> UnregisterHandleObject(HANDLE handle)
{
    cHandleTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
    if (it == t.objects.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Moved out before erase, so the object isn't destroyed while the lock is held.
    std::shared_ptr<cHandleObject> object = std::move(it->second);
    t.objects.erase(it);
    return object;
}

size_t OpenHandleCount()
{
    cHandleTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    return t.objects.size();
}
