// A checked object of the registry genre: a key or a value, its name
// (backslashes between components, compared without regard to case) and its
// cRegPropSet.
//
// Reference counted (count 1 at creation). Record (serial version 1): the
// name in place, then the property set in place. A stored version above 1
// raises eSerializerVersionMismatch "File System Object".
#pragma once

#include "fco/fcoimpl.h"
#include "reg/regpropset.h"

class cRegObject;

// The genre's visitor: the property calculator implements it.
class iRegVisitor : public iFCOVisitor {
public:
    virtual void Visit(cRegObject* object) = 0;
    ~iRegVisitor() override = default;

    // "RegVisitor".
    static const cTypeDesc& GetClassTypeDesc();
};

class cRegObject : public tFCOImpl<cRegObject, cRegPropSet> {
    KV_DECLARE_TYPEDSERIALIZABLE(cRegObject)

public:
    // Named "undefined".
    cRegObject();
    explicit cRegObject(const cFCOName& name) : tFCOImpl(name) {}

    // CAP_CAN_HAVE_CHILDREN for a key (object type 1), CAP_CAN_HAVE_PARENT
    // for a name of more than one component.
    uint32_t GetCaps() const override;
    // Visit of an iRegVisitor; a visitor of another genre raises eInternal.
    void AcceptVisitor(iFCOVisitor* visitor) override;
    void TraceContents(int depth = 0) const override;

protected:
    ~cRegObject() override = default;
};
