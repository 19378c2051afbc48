// A checked object of the file-system genre: its name ('/' between
// components, case-sensitive) and its cFSPropSet.
//
// Reference counted (count 1 at creation). Record (serial version 1): the
// name in place, then the property set in place. A stored version above 1
// raises eSerializerVersionMismatch "File System Object".
#pragma once

#include "fco/fcoimpl.h"
#include "fs/fspropset.h"

class cFSObject;

// The genre's visitor: the property calculator implements it.
class iFSVisitor : public iFCOVisitor {
public:
    virtual void Visit(cFSObject* object) = 0;
    ~iFSVisitor() override = default;

    // "FSVisitor".
    static const cTypeDesc& GetClassTypeDesc();
};

class cFSObject : public tFCOImpl<cFSObject, cFSPropSet> {
    KV_DECLARE_TYPEDSERIALIZABLE(cFSObject)

public:
    // Named "undefined".
    cFSObject();
    explicit cFSObject(const cFCOName& name) : tFCOImpl(name) {}

    // CAP_CAN_HAVE_CHILDREN for a directory (type value 2), CAP_CAN_HAVE_PARENT
    // for a name of more than one component.
    uint32_t GetCaps() const override;
    // Visit of an iFSVisitor; a visitor of another genre raises eInternal.
    void AcceptVisitor(iFCOVisitor* visitor) override;
    void TraceContents(int depth = 0) const override;

protected:
    ~cFSObject() override = default;
};
