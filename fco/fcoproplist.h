// Property values that are lists of elements (access-control lists of
// entries), with an iterator over the elements.
#pragma once

#include "fco/fcoprop.h"

class iFCOPropListElem : public iFCOProp {
public:
    ~iFCOPropListElem() override = default;
};

// Walks the elements of one list without owning them; it must not outlive
// the list. Released with DestroyIter.
class iFCOPropListElemIter {
public:
    virtual void SeekBegin() = 0;
    // Past the last element.
    virtual bool Done() const = 0;
    // The list has no elements.
    virtual bool IsEmpty() const = 0;
    virtual void Next() = 0;
    virtual const iFCOPropListElem* GetElem() const = 0;
    virtual iFCOPropListElem* GetElem() = 0;
    virtual void DestroyIter() = 0;

protected:
    virtual ~iFCOPropListElemIter() = default;
};

class iFCOPropList : public iFCOProp {
public:
    // A new iterator at the first element; the caller calls DestroyIter.
    virtual const iFCOPropListElemIter* GetElemIter() const = 0;
    virtual iFCOPropListElemIter* GetElemIter() = 0;
    // Appends the element, which the list then owns; answers the new count.
    virtual int AddElem(iFCOPropListElem* elem) = 0;
    virtual bool IsEmpty() const = 0;
    virtual int GetSize() const = 0;
    ~iFCOPropList() override = default;
};
