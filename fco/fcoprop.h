// A property value of a checked object.
//
// Property sets own their values; the comparison and the report compare them
// with one of six relational operations, applied as this value against the
// other (OP_LT asks whether this value is less than the other's). The type
// name of a value's descriptor decides whether two values are of one type: a
// subclass that changes only the text keeps its base's descriptor.
//
// Values are written and read in place by their property set, which passes
// version 0.
#pragma once

#include "core/serializable.h"
#include "platform/tchar.h"

class iFCOProp : public iTypedSerializable {
public:
    enum Op : int { OP_EQ = 1, OP_NE = 2, OP_GT = 4, OP_LT = 8, OP_GE = 16, OP_LE = 32 };
    enum CmpResult : int { CMP_TRUE = 1, CMP_FALSE = 2, CMP_WRONG_PROP_TYPE = 3, CMP_UNSUPPORTED = 4 };

    virtual TSTRING AsString() const = 0;
    virtual CmpResult Compare(const iFCOProp* other, Op op) const = 0;
    // Takes the other's value when it is of the same type.
    virtual void Copy(const iFCOProp* other) = 0;
    ~iFCOProp() override = default;

    // Whether the other value has this value's type name.
    bool IsSameType(const iFCOProp* other) const;
    // Whether the value is the shared undefined value.
    bool IsUndefined() const;
};
