// The generic property values: 32-bit and 64-bit integers, an unsigned
// 64-bit integer, a string and the size of a file allowed to grow.
//
// Compare against the undefined value: OP_EQ is false, OP_NE true, any other
// operation CMP_WRONG_PROP_TYPE; against another type CMP_WRONG_PROP_TYPE;
// an operation value outside the six raises eInternal ("fcopropimpl", 64).
// Records: int32, int64, int64 (the same bits) and an archive string; a
// stored version above 0 raises eSerializerVersionMismatch.
#pragma once

#include "fco/fcoprop.h"

#include <cstdint>

// Raises eInternal ("fcopropimpl", 64): an operation outside the six.
[[noreturn]] void ThrowBadPropOp();

// Applies the operation to two values of one type (also for value classes
// of the genres); an operation outside the six raises eInternal.
template <class T>
iFCOProp::CmpResult ComparePropValues(const T& a, const T& b, iFCOProp::Op op)
{
    bool result = false;
    switch (op) {
    case iFCOProp::OP_EQ: result = a == b; break;
    case iFCOProp::OP_NE: result = a != b; break;
    case iFCOProp::OP_GT: result = a > b; break;
    case iFCOProp::OP_LT: result = a < b; break;
    case iFCOProp::OP_GE: result = a >= b; break;
    case iFCOProp::OP_LE: result = a <= b; break;
    default: ThrowBadPropOp();
    }
    return result ? iFCOProp::CMP_TRUE : iFCOProp::CMP_FALSE;
}

// The first two steps of every value comparison: against the undefined
// value and against a value of another type. Answers true and sets result
// when they decide.
bool ComparePropPreamble(const iFCOProp* self, const iFCOProp* other, iFCOProp::Op op, iFCOProp::CmpResult& result);

// The value classes share one comparison and one record per value type.
template <class T>
class tFCOPropScalar : public iFCOProp {
public:
    explicit tFCOPropScalar(T value = T()) : mValue(value) {}
    T GetValue() const { return mValue; }
    void SetValue(const T& value) { mValue = value; }

    CmpResult Compare(const iFCOProp* other, Op op) const override;
    void Copy(const iFCOProp* other) override;

protected:
    T mValue;
};

template <class T>
iFCOProp::CmpResult tFCOPropScalar<T>::Compare(const iFCOProp* other, Op op) const
{
    CmpResult result;
    if (ComparePropPreamble(this, other, op, result))
        return result;
    const auto* same = dynamic_cast<const tFCOPropScalar<T>*>(other);
    if (!same)
        return CMP_WRONG_PROP_TYPE;
    return ComparePropValues(mValue, same->mValue, op);
}

template <class T>
void tFCOPropScalar<T>::Copy(const iFCOProp* other)
{
    if (IsSameType(other))
        if (const auto* same = dynamic_cast<const tFCOPropScalar<T>*>(other))
            mValue = same->mValue;
}

class cFCOPropInt32 : public tFCOPropScalar<int32_t> {
    KV_DECLARE_TYPEDSERIALIZABLE(cFCOPropInt32)
public:
    using tFCOPropScalar::tFCOPropScalar;
    TSTRING AsString() const override;
    void Read(iSerializer* serializer, int32_t version = 0) override;
    void Write(iSerializer* serializer) const override;
};

class cFCOPropInt64 : public tFCOPropScalar<int64_t> {
    KV_DECLARE_TYPEDSERIALIZABLE(cFCOPropInt64)
public:
    using tFCOPropScalar::tFCOPropScalar;
    TSTRING AsString() const override;
    void Read(iSerializer* serializer, int32_t version = 0) override;
    void Write(iSerializer* serializer) const override;
};

class cFCOPropUint64 : public tFCOPropScalar<uint64_t> {
    KV_DECLARE_TYPEDSERIALIZABLE(cFCOPropUint64)
public:
    using tFCOPropScalar::tFCOPropScalar;
    TSTRING AsString() const override;
    void Read(iSerializer* serializer, int32_t version = 0) override;
    void Write(iSerializer* serializer) const override;
};

class cFCOPropTSTRING : public tFCOPropScalar<TSTRING> {
    KV_DECLARE_TYPEDSERIALIZABLE(cFCOPropTSTRING)
public:
    using tFCOPropScalar::tFCOPropScalar;
    TSTRING AsString() const override { return mValue; }
    void Read(iSerializer* serializer, int32_t version = 0) override;
    void Write(iSerializer* serializer) const override;
};

// A file size that may grow: equality holds while this (recorded) size is
// not larger than the other (live) one. Keeps cFCOPropInt64's type.
class cFCOPropGrowingFile : public cFCOPropInt64 {
public:
    using cFCOPropInt64::cFCOPropInt64;
    CmpResult Compare(const iFCOProp* other, Op op) const override;
};

