// Computes the live properties of objects of the current genre: visiting an
// object computes the selected properties into its property set.
#pragma once

#include "fco/fcopropvector.h"

class iFCOVisitor;
class cErrorBucket;

class iFCOPropCalc {
public:
    // What GetExistingPropsMode answers.
    enum : int {
        PROP_OVERWRITE = 0, // compute every requested property
        PROP_LEAVE = 1,     // leave properties already valid, compute the others
    };

    virtual void SetPropVector(const cFCOPropVector& props) = 0;
    virtual const cFCOPropVector& GetPropVector() const = 0;
    virtual const iFCOVisitor* GetVisitor() const = 0;
    virtual iFCOVisitor* GetVisitor() = 0;
    // Where failures on single objects are posted (not owned).
    virtual void SetErrorBucket(cErrorBucket* bucket) = 0;
    virtual cErrorBucket* GetErrorBucket() const = 0;
    virtual int GetExistingPropsMode() const = 0;
    virtual void SetExistingPropsMode(int mode) = 0;
    // Flags interpreted by the genre's calculator.
    enum : int {
        // Put back the last access time of what it reads.
        CALC_KEEP_ACCESS_TIME = 1,
    };
    virtual int GetCalcFlags() const = 0;
    virtual void SetCalcFlags(int flags) = 0;
    virtual ~iFCOPropCalc() = default;
};
