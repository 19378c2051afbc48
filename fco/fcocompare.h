// Compares two objects of one genre property by property.
//
// The first object's property is the one whose Compare is called; the
// integrity check passes the recorded object first, so a growing file
// counts as unchanged while its recorded size is not larger than the live one.
#pragma once

#include "fco/fcopropvector.h"

#include <cstdint>

class iFCO;

class cFCOCompare {
public:
    // Result bits of Compare: EQUAL stands alone, the other two combine.
    enum : uint32_t { EQUAL = 1, UNEQUAL = 2, PROPS_NOT_ALL_VALID = 4 };

    cFCOCompare() = default;
    explicit cFCOCompare(const cFCOPropVector& propsToCompare) : mPropsToCmp(propsToCompare) {}
    virtual ~cFCOCompare() = default;

    void SetPropsToCmp(const cFCOPropVector& props) { mPropsToCmp = props; }
    const cFCOPropVector& GetPropsToCmp() const { return mPropsToCmp; }

    // Properties asked for and valid in both are compared with OP_EQ; any
    // answer but CMP_TRUE marks them unequal. Those not valid in both are
    // listed as invalid.
    uint32_t Compare(const iFCO* first, const iFCO* second);

    // The vectors of the last Compare.
    const cFCOPropVector& GetUnequalProps() const { return mUnequalProps; }
    const cFCOPropVector& GetInvalidProps() const { return mInvalidProps; }

private:
    cFCOPropVector mPropsToCmp;
    cFCOPropVector mInvalidProps;
    cFCOPropVector mUnequalProps;
};
