// One counted reference to an object, given back when the holder goes: the
// engines hold the objects they create this way, so no path out of them
// leaks one.
#pragma once

#include "fco/fco.h"

namespace korvane {

template <class T>
class tRef {
public:
    // Takes over the reference (null holds nothing).
    explicit tRef(T* object = nullptr) : mObject(object) {}
    ~tRef() { reset(); }
    tRef(const tRef&) = delete;
    tRef& operator=(const tRef&) = delete;

    T* get() const { return mObject; }
    T* operator->() const { return mObject; }
    T& operator*() const { return *mObject; }
    explicit operator bool() const { return mObject != nullptr; }
    // Gives the reference back and takes over another.
    void reset(T* object = nullptr)
    {
        if (mObject)
            mObject->Release();
        mObject = object;
    }

private:
    T* mObject;
};

using cFCORef = tRef<iFCO>;

} // namespace korvane
