#include "ntfs/ntfsobject.h"
#include "core/serializer.h"

KV_DEFINE_TYPEDSERIALIZABLE(cNTFSObject, u"NTFSObject", 1)

cNTFSObject::cNTFSObject() : mName(u"undefined") {}

cNTFSObject::cNTFSObject(const cFCOName& name) : mName(name) {}

uint32_t cNTFSObject::GetCaps() const
{
    uint32_t caps = 0;
    if (mProps.GetValidVector().ContainsItem(cNTFSPropSet::PROP_OBJECT_TYPE)
        && const_cast<cNTFSPropSet&>(mProps).ObjectType().GetValue() == cNTFSPropSet::TYPE_DIRECTORY)
        caps |= CAP_CAN_HAVE_CHILDREN;
    if (mName.GetSize() > 1)
        caps |= CAP_CAN_HAVE_PARENT;
    return caps;
}

iFCO* cNTFSObject::Clone() const
{
    auto* copy = new cNTFSObject(mName);
    copy->mProps = mProps;
    return copy;
}

void cNTFSObject::AcceptVisitor(iFCOVisitor* visitor)
{
    if (auto* v = dynamic_cast<iNTFSVisitor*>(visitor))
        v->Visit(this);
}

void cNTFSObject::TraceContents(int depth) const { mProps.TraceContents(depth); }

void cNTFSObject::Read(iSerializer* serializer, int32_t version)
{
    if (version > 1)
        throw eSerializerVersionMismatch(u"File System Object");
    serializer->ReadObjectInPlace(&mName);
    serializer->ReadObjectInPlace(&mProps);
}

void cNTFSObject::Write(iSerializer* serializer) const
{
    serializer->WriteObjectInPlace(&mName);
    serializer->WriteObjectInPlace(&mProps);
}
