/*
 * Gives the generic property values their type test, decimal text, stored records and the first
 * steps of comparison. A comparison goes through ComparePropPreamble, which settles undefined and
 * differently typed operands, before two values meet. Each Read checks the version before it
 * touches the serializer, and must mirror the Write of its class.
 */
#include "fco/fcopropimpl.h"
#include "core/coreerrors.h"
#include "core/serializer.h"
#include "fco/fcoundefprop.h"

#include <cstring>
#include <string>

KV_DEFINE_TYPEDSERIALIZABLE(cFCOPropInt32, u"cFCOPropInt32", 1)
KV_DEFINE_TYPEDSERIALIZABLE(cFCOPropInt64, u"cFCOPropInt64", 1)
KV_DEFINE_TYPEDSERIALIZABLE(cFCOPropUint64, u"cFCOPropUint64", 1)
KV_DEFINE_TYPEDSERIALIZABLE(cFCOPropTSTRING, u"cFCOPropTSTRING", 1)

bool iFCOProp::IsSameType(const iFCOProp* other) const
{
    // One shared descriptor settles it at once; otherwise equal type names still make two
    // descriptors the same type.
    const cTypeDesc& mine = GetTypeDesc();
    const cTypeDesc& theirs = other->GetTypeDesc();
    return &mine == &theirs || TSTRINGVIEW(mine.GetTypeName()) == TSTRINGVIEW(theirs.GetTypeName());
}

// Goes by the descriptor's address alone, without the name comparison of IsSameType.
bool iFCOProp::IsUndefined() const { return &GetTypeDesc() == &cFCOUndefinedProp::GetClassTypeDesc(); }

void ThrowBadPropOp() { throw eInternal(u"fcopropimpl", 64); }

bool ComparePropPreamble(const iFCOProp* self, const iFCOProp* other, iFCOProp::Op op, iFCOProp::CmpResult& result)
{
    // Must precede the type test, which would answer CMP_WRONG_PROP_TYPE for OP_EQ and OP_NE too.
    if (other->IsUndefined()) {
        result = op == iFCOProp::OP_EQ ? iFCOProp::CMP_FALSE
               : op == iFCOProp::OP_NE ? iFCOProp::CMP_TRUE
                                       : iFCOProp::CMP_WRONG_PROP_TYPE;
        return true;
    }
    if (!self->IsSameType(other)) {
        result = iFCOProp::CMP_WRONG_PROP_TYPE;
        return true;
    }
    // Here result is still unset; the caller has to compare the values itself.
    return false;
}

namespace {
template <class T>
TSTRING Decimal(T value)
{
    const std::string digits = std::to_string(value); // classic digits, no grouping
    return TSTRING(digits.begin(), digits.end());
}

void CheckVersion(int32_t version, const TCHAR* what)
{
    if (version > 0)
        throw eSerializerVersionMismatch(what);
}
} // namespace

TSTRING cFCOPropInt32::AsString() const { return Decimal(mValue); }
TSTRING cFCOPropInt64::AsString() const { return Decimal(mValue); }
TSTRING cFCOPropUint64::AsString() const { return Decimal(mValue); }

void cFCOPropInt32::Read(iSerializer* serializer, int32_t version)
{
    CheckVersion(version, u"Int32 Property Read");
    serializer->ReadInt32(mValue);
}

void cFCOPropInt32::Write(iSerializer* serializer) const { serializer->WriteInt32(mValue); }

void cFCOPropInt64::Read(iSerializer* serializer, int32_t version)
{
    CheckVersion(version, u"Int64 Property Read");
    serializer->ReadInt64(mValue);
}

void cFCOPropInt64::Write(iSerializer* serializer) const { serializer->WriteInt64(mValue); }

void cFCOPropUint64::Read(iSerializer* serializer, int32_t version)
{
    CheckVersion(version, u"uint64 Property Read");
    int64_t bits = 0;
    serializer->ReadInt64(bits);
    // The bits survive the signed record: 18446744073709551615 is written as -1 and comes back
    // unchanged.
    mValue = static_cast<uint64_t>(bits);
}

void cFCOPropUint64::Write(iSerializer* serializer) const { serializer->WriteInt64(static_cast<int64_t>(mValue)); }

void cFCOPropTSTRING::Read(iSerializer* serializer, int32_t version)
{
    CheckVersion(version, u"String Property Read");
    // The value is the object's own (a short name differs from file to
    // file): past the conversion cache, which would only grow by each one.
    serializer->ReadStringUncached(mValue);
}

void cFCOPropTSTRING::Write(iSerializer* serializer) const { serializer->WriteString(mValue); }

// Call it on the recorded size with the live one as other: recorded 100 against live 150 is equal
// because 100 <= 150, against live 80 it is not. Other operations pass through unrelaxed, so OP_NE
// is also true for 100 against 150. Turning OP_EQ into OP_LE against the undefined value would
// yield CMP_WRONG_PROP_TYPE instead of CMP_FALSE.
iFCOProp::CmpResult cFCOPropGrowingFile::Compare(const iFCOProp* other, Op op) const
{
    // Against the undefined value equality is plainly false, as for any value.
    if (op == OP_EQ && !other->IsUndefined())
        op = OP_LE;
    return cFCOPropInt64::Compare(other, op);
}
