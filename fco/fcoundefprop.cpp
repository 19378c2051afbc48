/*
 * Supplies the single shared value that stands for a property without a value; it can be shown and
 * compared for equality, but has no order and no content to change.
 */
#include "fco/fcoundefprop.h"
#include "core/coreerrors.h"
#include "fco/fcopackage.h"
#include "platform/nodestructor.h"

KV_DEFINE_TYPEDSERIALIZABLE(cFCOUndefinedProp, u"cFCOUndefinedProp", 1)

cFCOUndefinedProp* cFCOUndefinedProp::GetInstance()
{
    static tNoDestructor<cFCOUndefinedProp> instance;
    return instance.get();
}

TSTRING cFCOUndefinedProp::AsString() const { return cFCOPackage::GetInstance().GetString(STR_FCO_NA); }

iFCOProp::CmpResult cFCOUndefinedProp::Compare(const iFCOProp* other, Op op) const
{
    // Decided before the other value is looked at, so ordering is unsupported even between two
    // undefined values.
    if (op == OP_GT || op == OP_LT || op == OP_GE || op == OP_LE)
        return CMP_UNSUPPORTED;
    if (other->IsUndefined())
        return op == OP_EQ ? CMP_TRUE : CMP_FALSE;
    return op == OP_EQ ? CMP_FALSE : CMP_TRUE;
}

// One object serves all users, so overwriting it would change the value for each of them.
void cFCOUndefinedProp::Copy(const iFCOProp*) { throw eInternal(u"fcoundefprop", 108); }

void cFCOUndefinedProp::Read(iSerializer*, int32_t) { throw eInternal(u"fcoundefprop", 98); }

void cFCOUndefinedProp::Write(iSerializer*) const { throw eInternal(u"fcoundefprop", 103); }
