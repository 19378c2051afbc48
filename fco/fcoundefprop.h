// The shared undefined value: what property sets hand out for a property
// that is valid but has no value ("n/a"). It is never read, written or
// copied (each raises eInternal).
#pragma once

#include "fco/fcoprop.h"

template <class T>
class tNoDestructor;

class cFCOUndefinedProp : public iFCOProp {
    KV_DECLARE_TYPEDSERIALIZABLE(cFCOUndefinedProp)
public:
    // The one process-wide value, never destroyed before exit.
    static cFCOUndefinedProp* GetInstance();

    // FCO string 6, "n/a".
    TSTRING AsString() const override;
    // OP_GT, OP_LT, OP_GE and OP_LE: CMP_UNSUPPORTED. Otherwise against the
    // undefined value OP_EQ is true and anything else false; against any
    // other value OP_EQ is false and anything else true.
    CmpResult Compare(const iFCOProp* other, Op op) const override;
    void Copy(const iFCOProp* other) override;
    void Read(iSerializer* serializer, int32_t version = 0) override;
    void Write(iSerializer* serializer) const override;

private:
    friend class tNoDestructor<cFCOUndefinedProp>;
    cFCOUndefinedProp() = default;
};
