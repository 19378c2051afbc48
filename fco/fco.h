// A checked object (FCO): a name and its genre's property set.
//
// Objects are reference-counted (count 1 at creation) and serialisable with
// their genre's type name; the genre's factory gives the create function.
#pragma once

#include "core/serializable.h"
#include "fco/fconame.h"

#include <cstdint>

class iFCOPropSet;
class iFCOVisitor;

class iFCO : public iSerRefCountObj {
public:
    // Capability bits of GetCaps.
    enum : uint32_t {
        CAP_CAN_HAVE_CHILDREN = 1, // a directory or key
        CAP_CAN_HAVE_PARENT = 2,   // the name has more than one component
    };

    virtual void SetName(const cFCOName& name) = 0;
    virtual cFCOName GetName() const = 0;
    virtual const iFCOPropSet* GetPropSet() const = 0;
    virtual iFCOPropSet* GetPropSet() = 0;
    virtual uint32_t GetCaps() const = 0;
    // A new object with the same name and a copy of the property set; the
    // holder has its one reference.
    virtual tRefHolder<iFCO> Clone() const = 0;
    // Calls the visitor's Visit for this object's genre.
    virtual void AcceptVisitor(iFCOVisitor* visitor) = 0;
    virtual void TraceContents(int depth = 0) const { (void)depth; }
    ~iFCO() override = default;
};

// Each genre adds its visitor interface with a Visit of its own objects.
class iFCOVisitor : public iTyped {
public:
    ~iFCOVisitor() override = default;
};
