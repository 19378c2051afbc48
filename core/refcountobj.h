// Reference-counted objects: shared by several holders and freed by the last.
// A new object has a count of 1, held by its creator.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

class cRefCountObj {
public:
    cRefCountObj() = default;
    cRefCountObj(const cRefCountObj&) = delete;
    cRefCountObj& operator=(const cRefCountObj&) = delete;

    // Count + 1; the new count. Raises eInternal ("refcountobj", 93) on an
    // object whose count has reached 0, leaving the count as it was.
    virtual int AddReference();
    // Count - 1; the release that brings it from 1 to 0 calls Destroy.
    virtual void Release();
    virtual ~cRefCountObj() = default;

    int GetRefCount() const { return mRefCount; }

protected:
    // Deletes the object; a derived class may change how it goes away.
    virtual void Destroy();

private:
    int mRefCount = 1;
};

// One reference to a reference-counted object (any T with AddReference and
// Release), given up when the holder goes. A copy holds a reference of its
// own; a move hands the reference on. An empty holder holds nothing.
template <class T>
class tRefHolder {
public:
    tRefHolder() noexcept = default;
    tRefHolder(std::nullptr_t) noexcept {}
    // Takes over a reference the caller holds: the creation reference of a
    // new object, or one that a call handed out. Null gives an empty holder.
    static tRefHolder Adopt(T* object) noexcept
    {
        tRefHolder holder;
        holder.mObject = object;
        return holder;
    }
    // Takes a reference of its own (null: empty).
    static tRefHolder Share(T* object)
    {
        if (object)
            object->AddReference();
        return Adopt(object);
    }

    tRefHolder(const tRefHolder& other) : mObject(other.mObject)
    {
        if (mObject)
            mObject->AddReference();
    }
    tRefHolder(tRefHolder&& other) noexcept : mObject(std::exchange(other.mObject, nullptr)) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    tRefHolder(tRefHolder<U>&& other) noexcept : mObject(other.Detach())
    {
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    tRefHolder(const tRefHolder<U>& other) : mObject(other.Get())
    {
        if (mObject)
            mObject->AddReference();
    }
    tRefHolder& operator=(tRefHolder other) noexcept
    {
        std::swap(mObject, other.mObject);
        return *this;
    }
    ~tRefHolder() { Reset(); }

    T* Get() const noexcept { return mObject; }
    T* operator->() const noexcept { return mObject; }
    T& operator*() const noexcept { return *mObject; }
    explicit operator bool() const noexcept { return mObject != nullptr; }

    // Gives the reference to the caller, who then releases it; the holder is
    // empty afterwards.
    [[nodiscard]] T* Detach() noexcept { return std::exchange(mObject, nullptr); }
    // Releases the reference now; the holder is empty afterwards.
    void Reset() noexcept
    {
        if (T* object = std::exchange(mObject, nullptr))
            object->Release();
    }

    friend bool operator==(const tRefHolder& holder, std::nullptr_t) noexcept { return !holder.mObject; }

private:
    T* mObject = nullptr;
};

// A holder that takes over the caller's reference, and one that takes a
// reference of its own.
template <class T>
tRefHolder<T> AdoptRef(T* object) noexcept
{
    return tRefHolder<T>::Adopt(object);
}
template <class T>
tRefHolder<T> ShareRef(T* object)
{
    return tRefHolder<T>::Share(object);
}

// The held object as a T: when it is one, its reference moves to the result;
// otherwise the result is empty and the reference stays where it was.
template <class T, class U>
tRefHolder<T> RefCast(tRefHolder<U>&& from) noexcept
{
    T* object = dynamic_cast<T*>(from.Get());
    if (!object)
        return tRefHolder<T>();
    (void)from.Detach();
    return tRefHolder<T>::Adopt(object);
}
