// The layer's handle table.
//
// A HANDLE handed out by the layer is a key into one process-wide table, never
// a pointer: a handle that was closed, or never was one, is found missing and
// the call fails with ERROR_INVALID_HANDLE instead of touching freed memory or
// a descriptor that now belongs to someone else. Each area of the layer keeps
// its own kind of object in the table (open files, directory searches,
// tokens, ...). The table is safe to use from several threads.
#pragma once

#include "platform/win32base.h"

#include <memory>

// An object behind a handle. Release is called once, by CloseHandle (or the
// area's own close call), after the object has left the table; its result is
// the result of that call, the last error set on failure.
class cHandleObject {
public:
    virtual ~cHandleObject() = default;
    virtual BOOL Release() { return TRUE; }
};

// Enters an object and returns its new handle (never null, never
// INVALID_HANDLE_VALUE).
HANDLE RegisterHandle(std::shared_ptr<cHandleObject> object);

// The object behind a handle when it is of type T; null (and the last error
// ERROR_INVALID_HANDLE) otherwise. The object stays alive while the caller
// holds the result, even when another thread closes the handle meanwhile.
std::shared_ptr<cHandleObject> LookupHandleObject(HANDLE handle);
template <class T>
std::shared_ptr<T> LookupHandle(HANDLE handle)
{
    std::shared_ptr<T> object = std::dynamic_pointer_cast<T>(LookupHandleObject(handle));
    if (!object)
        SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

// Takes the object out of the table; null (last error ERROR_INVALID_HANDLE)
// when the handle is unknown or of another type. The caller then releases it.
std::shared_ptr<cHandleObject> UnregisterHandleObject(HANDLE handle);
template <class T>
std::shared_ptr<T> UnregisterHandle(HANDLE handle)
{
    if (!std::dynamic_pointer_cast<T>(LookupHandleObject(handle))) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return std::dynamic_pointer_cast<T>(UnregisterHandleObject(handle));
}

// Number of handles open in the process (for tests that look for leaks).
size_t OpenHandleCount();
