// A profile backend for tests: answers the values a test sets and forwards
// the rest to the Linux backend (the KORVANE_WININI file); records every
// section and key asked for.
#pragma once

#include "platform/win32profile.h"

#include <map>
#include <utility>
#include <vector>

class cFakeProfileBackend : public iProfileBackend {
public:
    cFakeProfileBackend();
    ~cFakeProfileBackend() override;
    cFakeProfileBackend(const cFakeProfileBackend&) = delete;
    cFakeProfileBackend& operator=(const cFakeProfileBackend&) = delete;

    // The key of the section answers this value (names as the caller spells
    // them).
    void Answer(const TSTRING& section, const TSTRING& key, UINT value) { mAnswers[{section, key}] = value; }
    // The sections and keys asked for, in order.
    const std::vector<std::pair<TSTRING, TSTRING>>& Lookups() const { return mLookups; }

    UINT GetProfileIntW(LPCWSTR appName, LPCWSTR keyName, INT defaultValue) override;

private:
    iProfileBackend* mPrevious;
    iProfileBackend& mReal;
    std::map<std::pair<TSTRING, TSTRING>, UINT> mAnswers;
    std::vector<std::pair<TSTRING, TSTRING>> mLookups;
};
