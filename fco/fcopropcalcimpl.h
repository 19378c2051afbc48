// The common body of the genres' property calculators: the requested
// properties, the error bucket, the existing-properties mode and the flags,
// the posting of failures, the reading of a security descriptor into
// properties, and the privileges a genre's calculators share.
#pragma once

#include "fco/fcopropcalc.h"
#include "platform/tchar.h"
#include "platform/win32security.h"

#include <functional>
#include <initializer_list>
#include <vector>

class eError;
class cFCOName;
class cFCOPropInt32;
class iFCONameTranslator;
class cNT31ACL;
class cSID;
class iFCOPropSet;

// Where a genre's property set keeps the parts of a security descriptor:
// each part's property index and value object.
struct cDescriptorProps {
    int controlIndex;
    cFCOPropInt32& control;
    int ownerIndex;
    cSID& owner;
    int groupIndex;
    cSID& group;
    int daclIndex;
    cNT31ACL& dacl;
    int saclIndex;
    cNT31ACL& sacl;
};

// An object's name as messages show it, made the first time an error asks
// for it (most objects post none). The translator and name, or the text,
// must outlive it.
class cDisplayName {
public:
    // A name already made.
    cDisplayName(const TSTRING& text) : mText(&text) {}
    // The translator's ToStringDisplay of the name, when first asked for.
    cDisplayName(const iFCONameTranslator& translator, const cFCOName& name) : mTranslator(&translator), mName(&name) {}
    cDisplayName(const cDisplayName&) = delete;
    cDisplayName& operator=(const cDisplayName&) = delete;

    const TSTRING& Get() const;

private:
    mutable const TSTRING* mText = nullptr;
    mutable TSTRING mMade;
    const iFCONameTranslator* mTranslator = nullptr;
    const cFCOName* mName = nullptr;
};

class cFCOPropCalcImpl : public iFCOPropCalc {
public:
    void SetPropVector(const cFCOPropVector& props) override { mPropVector = props; }
    const cFCOPropVector& GetPropVector() const override { return mPropVector; }
    void SetErrorBucket(cErrorBucket* bucket) override { mBucket = bucket; }
    cErrorBucket* GetErrorBucket() const override { return mBucket; }
    int GetExistingPropsMode() const override { return mExistingPropsMode; }
    void SetExistingPropsMode(int mode) override { mExistingPropsMode = mode; }
    // Kept and answered; what they mean is the genre's.
    int GetCalcFlags() const override { return mCalcFlags; }
    void SetCalcFlags(int flags) override { mCalcFlags = flags; }

protected:
    // Nothing requested, no bucket, PROP_LEAVE, no flags.
    cFCOPropCalcImpl() = default;
    ~cFCOPropCalcImpl() override = default;

    // Posts the error to the bucket; nothing without a bucket.
    void Post(const eError& error) const;
    // Posts a non-fatal eWin32 naming the call, the object and the code.
    void Post(const TCHAR* call, const TSTRING& object, DWORD code) const;
    void Post(const TCHAR* call, const cDisplayName& object, DWORD code) const { Post(call, object.Get(), code); }

    // The parts of a descriptor that the properties of work ask for: owner,
    // group and DACL, and the SACL when saclAllowed.
    static SECURITY_INFORMATION DescriptorPartsWanted(const cFCOPropVector& work, const cDescriptorProps& props,
                                                      bool saclAllowed);
    // Takes what work asks for of a self-relative descriptor read with the
    // parts `read`: the control word, owner and group, and each access list
    // that was read and is present. Each part the system cannot give is
    // posted as a non-fatal eWin32 naming the call and `display` (an access
    // list whose information cannot be read as "GetAclInformation", its
    // property then invalid) and ends only its own property. A property taken
    // is marked valid and defined with the set's SetDefined.
    template <class PropSet>
    void TakeDescriptorProps(PSECURITY_DESCRIPTOR sd, SECURITY_INFORMATION read, const cFCOPropVector& work,
                             PropSet& set, const cDescriptorProps& props, const cDisplayName& display) const
    {
        TakeDescriptorProps(sd, read, work, set, props, display, [&set](int index) { set.SetDefined(index); });
    }

    cFCOPropVector mPropVector{32};
    cErrorBucket* mBucket = nullptr;
    int mExistingPropsMode = PROP_LEAVE;
    int mCalcFlags = 0;

private:
    void TakeDescriptorProps(PSECURITY_DESCRIPTOR sd, SECURITY_INFORMATION read, const cFCOPropVector& work,
                             iFCOPropSet& set, const cDescriptorProps& props, const cDisplayName& display,
                             const std::function<void(int)>& setDefined) const;
};

// The privileges that the calculators of one genre hold for the process (one
// object per genre): asked for once, on the first visit of any calculator,
// held while a calculator lives, and given up when the last one goes; the
// next visit then asks again.
class cCalcPrivileges {
public:
    // The privilege names (static texts), asked for in this order.
    cCalcPrivileges(std::initializer_list<const TCHAR*> names);

    // By each calculator's constructor and destructor. The last one gone
    // disables what was enabled and forgets that it was asked for.
    void AddCalculator() { ++mCalculators; }
    void RemoveCalculator();
    // Enables each privilege unless that was done: true when this call did
    // it (the caller then posts what could not be had).
    bool Request();
    // Whether the privilege of that position is held.
    bool Held(size_t position) const { return mHeld[position]; }

private:
    std::vector<const TCHAR*> mNames;
    std::vector<bool> mHeld;
    int mCalculators = 0;
    bool mRequested = false;
};
