/*
 * Stands in for the profile backend during its life, logging each lookup before it looks for a set
 * answer.
 */
#include "tests/support/profilefault.h"

cFakeProfileBackend::cFakeProfileBackend() : mPrevious(SetProfileBackend(this)), mReal(LinuxProfileBackend()) {}

cFakeProfileBackend::~cFakeProfileBackend() { SetProfileBackend(mPrevious); }

UINT cFakeProfileBackend::GetProfileIntW(LPCWSTR appName, LPCWSTR keyName, INT defaultValue)
{
    // A null name is looked up as an empty string; the real backend still gets the original
    // pointer.
    std::pair<TSTRING, TSTRING> lookup(appName ? appName : u"", keyName ? keyName : u"");
    mLookups.push_back(lookup);
    auto it = mAnswers.find(lookup);
    if (it != mAnswers.end())
        return it->second;
    return mReal.GetProfileIntW(appName, keyName, defaultValue);
}
