// Sets of checked objects keyed by name, without duplicates, and their
// iterators. An iterator is handed back with DestroyIter (cFCOIterHolder
// does so on leaving a scope).
#pragma once

#include "core/serializable.h"

class iFCO;
class iFCOIter;
class cFCOName;

class iFCOSet : public iTypedSerializable {
public:
    ~iFCOSet() override = default;
    // A new iterator at the object of that name, or null.
    virtual const iFCOIter* Lookup(const cFCOName& name) const = 0;
    virtual iFCOIter* Lookup(const cFCOName& name) = 0;
    // A new iterator at the first object.
    virtual const iFCOIter* GetIter() const = 0;
    virtual iFCOIter* GetIter() = 0;
    // Adds the object with a reference of the set's own; an object whose name
    // is already present is ignored.
    virtual void Insert(iFCO* fco) = 0;
    virtual void Clear() = 0;
    virtual bool IsEmpty() const = 0;
    virtual int Size() const = 0;
    virtual void TraceContents(int depth = -1) const = 0;
};

class iFCOIter {
public:
    virtual void SeekBegin() const = 0;
    virtual bool Done() const = 0;
    virtual bool IsEmpty() const = 0;
    virtual void Next() const = 0;
    // The current object, without a new reference.
    virtual const iFCO* FCO() const = 0;
    virtual iFCO* FCO() = 0;
    // Moves to the object of that name and answers true, or to the end and
    // answers false. The name as it is comes first; under a case rule that
    // calls names equal without regard to case, else the first such one.
    virtual bool SeekToFCO(const cFCOName& name) const = 0;
    // Releases the current object, removes it and moves to the next.
    virtual void Remove() = 0;
    virtual void Remove() const = 0;
    // Deletes the iterator.
    virtual void DestroyIter() const = 0;

protected:
    virtual ~iFCOIter() = default;
};

class cFCOIterHolder {
public:
    explicit cFCOIterHolder(iFCOIter* iter = nullptr) : mIter(iter) {}
    ~cFCOIterHolder()
    {
        if (mIter)
            mIter->DestroyIter();
    }
    cFCOIterHolder(const cFCOIterHolder&) = delete;
    cFCOIterHolder& operator=(const cFCOIterHolder&) = delete;

    iFCOIter* operator->() const { return mIter; }
    iFCOIter* get() const { return mIter; }
    explicit operator bool() const { return mIter != nullptr; }

private:
    iFCOIter* mIter;
};
