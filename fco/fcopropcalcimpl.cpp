/*
 * Holds the steps for turning a Windows security descriptor into object properties, along with
 * error posting and the counting of privilege users. DescriptorPartsWanted works out which parts
 * to read, and TakeDescriptorProps extracts the values from the descriptor and reports each
 * success through setDefined. A part that cannot be extracted is posted to the bucket and the
 * remaining parts are still tried.
 */
#include "fco/fcopropcalcimpl.h"
#include "fco/fconametranslator.h"
#include "core/coreerrors.h"
#include "core/errorbucket.h"
#include "core/winutil.h"
#include "fco/fcopropimpl.h"
#include "fco/fcopropset.h"
#include "fco/nt31acl.h"
#include "fco/sid.h"

// The text is made at the first call and kept, so an object whose name is not asked for costs no
// conversion.
const TSTRING& cDisplayName::Get() const
{
    if (!mText) {
        mMade = mTranslator->ToStringDisplay(*mName);
        mText = &mMade;
    }
    return *mText;
}

void cFCOPropCalcImpl::Post(const eError& error) const
{
    // Without a bucket the error is dropped and the calculation goes on.
    if (mBucket)
        mBucket->Post(error);
}

void cFCOPropCalcImpl::Post(const TCHAR* call, const TSTRING& object, DWORD code) const
{
    if (mBucket)
        mBucket->Post(eWin32(call, object.c_str(), static_cast<int>(code), eError::NON_FATAL));
}

SECURITY_INFORMATION cFCOPropCalcImpl::DescriptorPartsWanted(const cFCOPropVector& work, const cDescriptorProps& props,
                                                             bool saclAllowed)
{
    // A request for owner and DACL gives 1 | 4 = 5. The control word adds no bit, so asking for it
    // alone gives 0. The SACL also needs the caller's consent, because Windows lets only holders
    // of a special privilege read it.
    SECURITY_INFORMATION wanted = 0;
    if (work.ContainsItem(props.ownerIndex))
        wanted |= OWNER_SECURITY_INFORMATION;
    if (work.ContainsItem(props.groupIndex))
        wanted |= GROUP_SECURITY_INFORMATION;
    if (work.ContainsItem(props.daclIndex))
        wanted |= DACL_SECURITY_INFORMATION;
    if (work.ContainsItem(props.saclIndex) && saclAllowed)
        wanted |= SACL_SECURITY_INFORMATION;
    return wanted;
}

void cFCOPropCalcImpl::TakeDescriptorProps(PSECURITY_DESCRIPTOR sd, SECURITY_INFORMATION read,
                                           const cFCOPropVector& work, iFCOPropSet& set,
                                           const cDescriptorProps& props, const cDisplayName& display,
                                           const std::function<void(int)>& setDefined) const
{
    if (work.ContainsItem(props.controlIndex)) {
        WORD control = 0;
        DWORD revision = 0;
        if (GetSecurityDescriptorControl(sd, &control, &revision)) {
            props.control.SetValue(control & 0xFFFF);
            setDefined(props.controlIndex);
        } else {
            Post(u"GetSecurityDescriptorControl", display, GetLastError());
        }
    }

    const struct {
        int index;
        BOOL (*get)(PSECURITY_DESCRIPTOR, PSID*, LPBOOL);
        const TCHAR* call;
        cSID& value;
    } sids[] = {
        {props.ownerIndex, &GetSecurityDescriptorOwner, u"GetSecurityDescriptorOwner", props.owner},
        {props.groupIndex, &GetSecurityDescriptorGroup, u"GetSecurityDescriptorGroup", props.group},
    };
    for (const auto& part : sids) {
        if (!work.ContainsItem(part.index))
            continue;
        PSID sid = nullptr;
        BOOL defaulted = FALSE;
        if (!part.get(sd, &sid, &defaulted)) {
            Post(part.call, display, GetLastError());
            continue;
        }
        // Starts from an empty value so that nothing of an earlier one remains. The sid points
        // into the descriptor, which must stay valid during this call.
        part.value = cSID();
        part.value.SetSid(sid);
        setDefined(part.index);
    }

    const struct {
        int index;
        BOOL (*get)(PSECURITY_DESCRIPTOR, LPBOOL, PACL*, LPBOOL);
        const TCHAR* call;
        cNT31ACL& value;
        bool wasRead;
    } acls[] = {
        {props.daclIndex, &GetSecurityDescriptorDacl, u"GetSecurityDescriptorDacl", props.dacl,
         (read & DACL_SECURITY_INFORMATION) != 0},
        {props.saclIndex, &GetSecurityDescriptorSacl, u"GetSecurityDescriptorSacl", props.sacl,
         (read & SACL_SECURITY_INFORMATION) != 0},
    };
    for (const auto& part : acls) {
        if (!work.ContainsItem(part.index) || !part.wasRead)
            continue;
        BOOL present = FALSE, defaulted = FALSE;
        PACL acl = nullptr;
        if (!part.get(sd, &present, &acl, &defaulted)) {
            Post(part.call, display, GetLastError());
            continue;
        }
        // An absent list is no error: nothing is posted and the property is not reported as
        // defined. A list can also be present but null, and is then passed on as a null pointer.
        if (!present)
            continue;
        try {
            part.value.SetFromACL(acl);
            setDefined(part.index);
        } catch (const eWin32&) {
            // One unreadable list ends only its own property.
            const DWORD code = GetLastError();
            // The error code was saved before this call, so that neither it nor the making of the
            // display text can overwrite it.
            set.InvalidateProp(part.index);
            Post(u"GetAclInformation", display, code);
        }
    }
}

cCalcPrivileges::cCalcPrivileges(std::initializer_list<const TCHAR*> names) : mNames(names), mHeld(names.size()) {}

void cCalcPrivileges::RemoveCalculator()
{
    // With two calculators the first removal only lowers the count to 1; the second reaches 0 and
    // switches the privileges off.
    if (--mCalculators > 0 || !mRequested)
        return;
    for (size_t k = 0; k < mNames.size(); ++k)
        if (mHeld[k])
            cWin32Util::AdjustPrivilege(mNames[k], cWin32Util::PRIVILEGE_DISABLE);
    mHeld.assign(mNames.size(), false);
    mRequested = false;
    mCalculators = 0;
}

// True means that this call did the asking, not that a privilege was granted. A refused one is not
// tried again until the last calculator has gone and mRequested is reset.
bool cCalcPrivileges::Request()
{
    if (mRequested)
        return false;
    for (size_t k = 0; k < mNames.size(); ++k)
        mHeld[k] = cWin32Util::AdjustPrivilege(mNames[k], cWin32Util::PRIVILEGE_ENABLE);
    mRequested = true;
    return true;
}
