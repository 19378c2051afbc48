/*
 * Compares two objects by walking the indexes of the first one's validity vector, and collects the
 * outcome both as result bits and as two vectors that stay until the next call.
 */
#include "fco/fcocompare.h"
#include "core/coreerrors.h"
#include "fco/fco.h"
#include "fco/fcoprop.h"
#include "fco/fcopropset.h"

uint32_t cFCOCompare::Compare(const iFCO* first, const iFCO* second)
{
    const iFCOPropSet* firstSet = first->GetPropSet();
    const iFCOPropSet* secondSet = second->GetPropSet();
    const cFCOPropVector firstValid = firstSet->GetValidVector();
    const cFCOPropVector secondValid = secondSet->GetValidVector();

    mInvalidProps.SetSize(firstValid.GetSize());
    mUnequalProps.SetSize(firstValid.GetSize());
    mInvalidProps.Clear();
    mUnequalProps.Clear();

    uint32_t result = 0;
    for (int i = 0; i < firstValid.GetSize(); ++i) {
        if (!mPropsToCmp.ContainsItem(i))
            continue;
        if (firstValid.ContainsItem(i) && secondValid.ContainsItem(i)) {
            const iFCOProp* mine = firstSet->GetPropAt(i);
            const iFCOProp* theirs = secondSet->GetPropAt(i);
            // A property that either set cannot hand out counts as unequal although both vectors
            // call it valid.
            if (!mine || !theirs || mine->Compare(theirs, iFCOProp::OP_EQ) != iFCOProp::CMP_TRUE) {
                mUnequalProps.AddItem(i);
                result |= UNEQUAL;
            }
        } else {
            mInvalidProps.AddItem(i);
            result |= PROPS_NOT_ALL_VALID;
        }
    }
    // No bits also results when no property was asked for, which is EQUAL; one unequal and one
    // invalid property give 2 | 4 = 6.
    return result ? result : EQUAL;
}
