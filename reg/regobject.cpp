#include "reg/regobject.h"
#include "core/coreerrors.h"
#include "core/debug.h"
#include "core/serializer.h"
#include "reg/regnames.h"

KV_DEFINE_TYPEDSERIALIZABLE(cRegObject, u"RegObject", 1)

const cTypeDesc& iRegVisitor::GetClassTypeDesc()
{
    static const cTypeDesc desc(u"RegVisitor");
    return desc;
}

cRegObject::cRegObject() : mName(u"undefined", &cRegNameInfo::GetInstance()) {}

cRegObject::cRegObject(const cFCOName& name) : mName(name) {}

uint32_t cRegObject::GetCaps() const
{
    uint32_t caps = 0;
    if (mProps.ObjectType().GetValue() == cRegPropSet::TYPE_KEY)
        caps |= CAP_CAN_HAVE_CHILDREN;
    if (mName.GetSize() > 1)
        caps |= CAP_CAN_HAVE_PARENT;
    return caps;
}

iFCO* cRegObject::Clone() const
{
    auto* copy = new cRegObject(mName);
    copy->mProps = mProps;
    return copy;
}

void cRegObject::AcceptVisitor(iFCOVisitor* visitor)
{
    auto* reg = dynamic_cast<iRegVisitor*>(visitor);
    if (!reg)
        throw eInternal(u"regobject", __LINE__);
    reg->Visit(this);
}

void cRegObject::TraceContents(int depth) const
{
    cDebug d("cRegObject::TraceContents");
    d.TraceDebug(mName.AsString());
    mProps.TraceContents(depth);
}

void cRegObject::Read(iSerializer* serializer, int32_t version)
{
    if (version > 1)
        throw eSerializerVersionMismatch(u"File System Object");
    serializer->ReadObjectInPlace(&mName);
    serializer->ReadObjectInPlace(&mProps);
}

void cRegObject::Write(iSerializer* serializer) const
{
    serializer->WriteObjectInPlace(&mName);
    serializer->WriteObjectInPlace(&mProps);
}
