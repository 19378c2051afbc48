#include "fco/fcopropcalcimpl.h"
#include "core/coreerrors.h"
#include "core/errorbucket.h"
#include "core/winutil.h"

void cFCOPropCalcImpl::Post(const eError& error) const
{
    if (mBucket)
        mBucket->Post(error);
}

void cFCOPropCalcImpl::Post(const TCHAR* call, const TSTRING& object, DWORD code) const
{
    if (mBucket)
        mBucket->Post(eWin32(call, object.c_str(), static_cast<int>(code), eError::NON_FATAL));
}

cCalcPrivileges::cCalcPrivileges(std::initializer_list<const TCHAR*> names) : mNames(names), mHeld(names.size()) {}

void cCalcPrivileges::RemoveCalculator()
{
    if (--mCalculators > 0 || !mRequested)
        return;
    for (size_t k = 0; k < mNames.size(); ++k)
        if (mHeld[k])
            cWin32Util::AdjustPrivilege(mNames[k], cWin32Util::PRIVILEGE_DISABLE);
    mHeld.assign(mNames.size(), false);
    mRequested = false;
    mCalculators = 0;
}

bool cCalcPrivileges::Request()
{
    if (mRequested)
        return false;
    for (size_t k = 0; k < mNames.size(); ++k)
        mHeld[k] = cWin32Util::AdjustPrivilege(mNames[k], cWin32Util::PRIVILEGE_ENABLE);
    mRequested = true;
    return true;
}
