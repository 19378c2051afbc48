// Reference-counted objects: shared by several holders and freed by the last.
// A new object has a count of 1, held by its creator.
#pragma once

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
