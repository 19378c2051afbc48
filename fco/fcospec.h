// A rule of the policy (a spec): a start point, the objects below it that
// the rule covers, and the properties it checks.
//
// Specs are reference-counted (count 1 at creation) and must be built while
// their genre is current. A spec keeps its start point in its helper.
#pragma once

#include "core/serializable.h"
#include "fco/fconame.h"
#include "fco/fcopropvector.h"

template <class T>
class tNoDestructor;

class iFCO;
class iFCOSpecHelper;

// Which objects a property vector applies to. The default mask is the only
// one: it accepts every object.
class iFCOSpecMask {
public:
    virtual TSTRING GetName() const = 0;
    virtual bool Accept(const iFCO* fco) const = 0;

protected:
    virtual ~iFCOSpecMask() = default;
};

class cDefaultSpecMask : public iFCOSpecMask {
public:
    // The one process-wide mask, named "Default".
    static const cDefaultSpecMask* GetInstance();
    TSTRING GetName() const override { return u"Default"; }
    bool Accept(const iFCO*) const override { return true; }

private:
    friend class tNoDestructor<cDefaultSpecMask>;
    cDefaultSpecMask() = default;
};

class iFCOSpec : public iSerRefCountObj {
public:
    virtual TSTRING GetName() const = 0;
    virtual void SetName(const TSTRING& name) = 0;
    // A new rule with the same name, vector and a clone of the helper.
    virtual tRefHolder<iFCOSpec> Clone() const = 0;
    virtual bool SpecContainsFCO(const cFCOName& name) const = 0;
    virtual cFCOName GetStartPoint() const = 0;
    virtual void SetStartPoint(const cFCOName& startPoint) = 0;
    // Takes ownership of the new helper; the old one is not deleted.
    virtual void SetHelper(iFCOSpecHelper* helper) = 0;
    virtual iFCOSpecHelper* GetHelper() const = 0;
    virtual const cFCOPropVector& GetPropVector(const iFCOSpecMask* mask) const = 0;
    // False, changing nothing, for a mask other than the default mask.
    virtual bool SetPropVector(const iFCOSpecMask* mask, const cFCOPropVector& props) = 0;
    virtual const iFCOSpecMask* GetSpecMask(const iFCO* fco) const = 0;
    virtual bool ShouldStopDescent(const cFCOName& name) const = 0;
    virtual void TraceContents(int depth = 0) const { (void)depth; }
    ~iFCOSpec() override = default;
};

// Whether the helpers of the two specs compare equal, and whether a's sorts
// before b's: the order of a spec list's sorted walk.
bool SpecsEqual(const iFCOSpec* a, const iFCOSpec* b);
bool SpecLessThan(const iFCOSpec* a, const iFCOSpec* b);
