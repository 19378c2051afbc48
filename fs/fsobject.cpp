/*
 * Gives a file-system object its capabilities, visitor dispatch and debug trace, all drawn from
 * its name and property set.
 */
#include "fs/fsobject.h"
#include "core/coreerrors.h"
#include "core/debug.h"
#include "core/fsservices.h"
#include "fs/fsfactory.h"

KV_DEFINE_TYPEDSERIALIZABLE(cFSObject, u"FSObject", 1)

const cTypeDesc& iFSVisitor::GetClassTypeDesc()
{
    static const cTypeDesc desc(u"FSVisitor");
    return desc;
}

cFSObject::cFSObject() : tFCOImpl(cFCOName(u"undefined", &cUnixNameInfo::GetInstance())) {}

// Judged from the type value at each call, so an object whose type is not yet filled in does not
// count as a directory.
uint32_t cFSObject::GetCaps() const { return CapsOf(mProps.ObjectType().GetValue() == cFileStatInfo::TY_DIR); }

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
