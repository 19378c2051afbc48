// The NTFS genre's object: a file or directory, its name and its property
// set. Reference counted (count 1 at creation).
//
// Record (version 1): the name in place, then the property set in place. A
// stored version above 1 raises eSerializerVersionMismatch "File System
// Object".
#pragma once

#include "fco/fcoimpl.h"
#include "ntfs/ntfspropset.h"

class cNTFSObject;

// The NTFS genre's visitor: the calculator.
class iNTFSVisitor : public iFCOVisitor {
public:
    virtual void Visit(cNTFSObject* object) = 0;
    ~iNTFSVisitor() override = default;
};

class cNTFSObject : public tFCOImpl<cNTFSObject, cNTFSPropSet> {
    KV_DECLARE_TYPEDSERIALIZABLE(cNTFSObject)
public:
    // Named "undefined".
    cNTFSObject();
    explicit cNTFSObject(const cFCOName& name) : tFCOImpl(name) {}

    // CAP_CAN_HAVE_CHILDREN for a directory (object type 2),
    // CAP_CAN_HAVE_PARENT when the name has more than one component.
    uint32_t GetCaps() const override;
    // Visit of an iNTFSVisitor; other visitors are ignored.
    void AcceptVisitor(iFCOVisitor* visitor) override;
    void TraceContents(int depth = 0) const override;
};
