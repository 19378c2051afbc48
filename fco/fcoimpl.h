// The common body of the genres' objects: the name and the property set,
// their accessors, Clone and the stored record.
//
// A genre's object derives from tFCOImpl<itself, its property set> and has a
// public constructor from a name. Record (in place): the name, then the
// property set. Read accepts versions up to 1; a higher one raises
// eSerializerVersionMismatch "File System Object" (the text every genre's
// object uses).
#pragma once

#include "core/coreerrors.h"
#include "core/serializer.h"
#include "fco/fco.h"

template <class Derived, class PropSet>
class tFCOImpl : public iFCO {
public:
    void SetName(const cFCOName& name) override { mName = name; }
    cFCOName GetName() const override { return mName; }
    const iFCOPropSet* GetPropSet() const override { return &mProps; }
    iFCOPropSet* GetPropSet() override { return &mProps; }
    const PropSet& Props() const { return mProps; }
    PropSet& Props() { return mProps; }
    // A new object of the genre: the name and a copy of the set.
    tRefHolder<iFCO> Clone() const override
    {
        tRefHolder<Derived> copy = AdoptRef(new Derived(mName));
        copy->Props() = mProps;
        return copy;
    }

    void Read(iSerializer* serializer, int32_t version = 0) override
    {
        if (version > 1)
            throw eSerializerVersionMismatch(u"File System Object");
        serializer->ReadObjectInPlace(&mName);
        serializer->ReadObjectInPlace(&mProps);
    }
    void Write(iSerializer* serializer) const override
    {
        serializer->WriteObjectInPlace(&mName);
        serializer->WriteObjectInPlace(&mProps);
    }

protected:
    explicit tFCOImpl(const cFCOName& name) : mName(name) {}
    ~tFCOImpl() override = default;

    // GetCaps of an object that is a container or not: CAP_CAN_HAVE_PARENT
    // as well when the name has more than one component.
    uint32_t CapsOf(bool container) const
    {
        uint32_t caps = 0;
        if (container)
            caps |= CAP_CAN_HAVE_CHILDREN;
        if (mName.GetSize() > 1)
            caps |= CAP_CAN_HAVE_PARENT;
        return caps;
    }

    cFCOName mName;
    PropSet mProps;
};
