#include "fs/fsobject.h"
#include "core/coreerrors.h"
#include "core/debug.h"
#include "core/fsservices.h"
#include "core/serializer.h"
#include "fs/fsfactory.h"

KV_DEFINE_TYPEDSERIALIZABLE(cFSObject, u"FSObject", 1)

const cTypeDesc& iFSVisitor::GetClassTypeDesc()
{
    static const cTypeDesc desc(u"FSVisitor");
    return desc;
}

cFSObject::cFSObject() : mName(u"undefined", &cUnixNameInfo::GetInstance()) {}

cFSObject::cFSObject(const cFCOName& name) : mName(name) {}

uint32_t cFSObject::GetCaps() const
{
    uint32_t caps = 0;
    if (mProps.FileType().GetValue() == cFileStatInfo::TY_DIR)
        caps |= CAP_CAN_HAVE_CHILDREN;
    if (mName.GetSize() > 1)
        caps |= CAP_CAN_HAVE_PARENT;
    return caps;
}

iFCO* cFSObject::Clone() const
{
    auto* copy = new cFSObject(mName);
    copy->mProps = mProps;
    return copy;
}

void cFSObject::AcceptVisitor(iFCOVisitor* visitor)
{
    auto* fs = dynamic_cast<iFSVisitor*>(visitor);
    if (!fs)
        throw eInternal(u"fsobject", __LINE__);
    fs->Visit(this);
}

void cFSObject::TraceContents(int depth) const
{
    cDebug d("cFSObject::TraceContents");
    d.TraceDebug(mName.AsString());
    mProps.TraceContents(depth);
}

void cFSObject::Read(iSerializer* serializer, int32_t version)
{
    if (version > 1)
        throw eSerializerVersionMismatch(u"File System Object");
    serializer->ReadObjectInPlace(&mName);
    serializer->ReadObjectInPlace(&mProps);
}

void cFSObject::Write(iSerializer* serializer) const
{
    serializer->WriteObjectInPlace(&mName);
    serializer->WriteObjectInPlace(&mProps);
}
