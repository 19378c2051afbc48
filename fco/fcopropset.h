// The fixed list of one genre's property values.
//
// Besides the valid vector (properties that hold a value) every set keeps an
// undefined vector (properties valid but without a value, for which
// GetPropAt hands out the shared undefined value). Record: the valid vector,
// the undefined vector, then each property that is valid and not undefined,
// in index order (value records, version 0). A reader keeps only the
// genre's indices of the vectors it reads (cFCOPropVector::KeepBelow).
#pragma once

#include "core/serializable.h"
#include "fco/fcopropvector.h"
#include "platform/tchar.h"

class iFCOProp;

class iFCOPropSet : public iTypedSerializable {
public:
    virtual cFCOPropVector GetValidVector() const = 0;
    virtual int GetNumProps() const = 0;
    // The index of the property whose display name is exactly the text; -1
    // when none.
    virtual int GetPropIndex(const TCHAR* name) const = 0;
    virtual TSTRING GetPropName(int index) const = 0;
    // Null for an index outside the genre's range.
    virtual const iFCOProp* GetPropAt(int index) const = 0;
    virtual iFCOProp* GetPropAt(int index) = 0;
    virtual void InvalidateProp(int index) = 0;
    virtual void InvalidateProps(const cFCOPropVector& which) = 0;
    virtual void InvalidateAll() = 0;
    // Copies the selected properties of a set of the same genre.
    virtual void CopyProps(const iFCOPropSet* source, const cFCOPropVector& which) = 0;
    virtual void TraceContents(int depth = 0) const { (void)depth; }
    ~iFCOPropSet() override = default;
};
