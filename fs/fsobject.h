// A checked object of the file-system genre: its name ('/' between
// components, case-sensitive) and its cFSPropSet.
//
// Reference counted (count 1 at creation). Record (serial version 1): the
// name in place, then the property set in place. A stored version above 1
// raises eSerializerVersionMismatch "File System Object".
#pragma once

#include "fco/fco.h"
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

class cFSObject : public iFCO {
    KV_DECLARE_TYPEDSERIALIZABLE(cFSObject)

public:
    // Named "undefined".
    cFSObject();
    explicit cFSObject(const cFCOName& name);

    void SetName(const cFCOName& name) override { mName = name; }
    cFCOName GetName() const override { return mName; }
    const iFCOPropSet* GetPropSet() const override { return &mProps; }
    iFCOPropSet* GetPropSet() override { return &mProps; }
    const cFSPropSet& Props() const { return mProps; }
    cFSPropSet& Props() { return mProps; }
    // CAP_CAN_HAVE_CHILDREN for a directory (type value 2), CAP_CAN_HAVE_PARENT
    // for a name of more than one component.
    uint32_t GetCaps() const override;
    iFCO* Clone() const override;
    // Visit of an iFSVisitor; a visitor of another genre raises eInternal.
    void AcceptVisitor(iFCOVisitor* visitor) override;
    void TraceContents(int depth = 0) const override;

    void Read(iSerializer* serializer, int32_t version = 0) override;
    void Write(iSerializer* serializer) const override;

protected:
    ~cFSObject() override = default;

private:
    cFCOName mName;
    cFSPropSet mProps;
};
