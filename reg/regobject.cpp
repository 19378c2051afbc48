/*
 * Holds the registry object's own behaviour on top of tFCOImpl: what relatives it can have, which
 * visitor it takes and how it is traced.
 */
#include "reg/regobject.h"
#include "core/coreerrors.h"
#include "core/debug.h"
#include "reg/regnames.h"

KV_DEFINE_TYPEDSERIALIZABLE(cRegObject, u"RegObject", 1)

const cTypeDesc& iRegVisitor::GetClassTypeDesc()
{
    static const cTypeDesc desc(u"RegVisitor");
    return desc;
}

cRegObject::cRegObject() : tFCOImpl(cFCOName(u"undefined", &cRegNameInfo::GetInstance())) {}

// Follows the type as it stands now, so the answer can change when InitializeTypeInfo settles it.
uint32_t cRegObject::GetCaps() const { return CapsOf(mProps.ObjectType().GetValue() == cRegPropSet::TYPE_KEY); }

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
