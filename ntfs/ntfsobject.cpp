/*
 * Derives an object's capabilities from its property set and passes it to NTFS visitors.
 */
#include "ntfs/ntfsobject.h"

KV_DEFINE_TYPEDSERIALIZABLE(cNTFSObject, u"NTFSObject", 1)

cNTFSObject::cNTFSObject() : tFCOImpl(cFCOName(u"undefined")) {}

uint32_t cNTFSObject::GetCaps() const
{
    // Validity is tested first, so an object whose type was not read yet does not count as a
    // directory.
    return CapsOf(mProps.GetValidVector().ContainsItem(cNTFSPropSet::PROP_OBJECT_TYPE)
                  && const_cast<cNTFSPropSet&>(mProps).ObjectType().GetValue() == cNTFSPropSet::TYPE_DIRECTORY);
}

void cNTFSObject::AcceptVisitor(iFCOVisitor* visitor)
{
    if (auto* v = dynamic_cast<iNTFSVisitor*>(visitor))
        v->Visit(this);
}

void cNTFSObject::TraceContents(int depth) const { mProps.TraceContents(depth); }
