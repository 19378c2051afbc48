// The file-system genre's factory and its name rules.
//
// Names of this genre use '/' between components and compare with regard
// to case. Objects returned as new belong to the caller; the name rules and
// the name translator are process-wide objects of the genre.
#pragma once

#include "fco/fconameinfo.h"
#include "fco/kvfactory.h"

class cUnixNameInfo : public iFCONameInfo {
public:
    bool IsCaseSensitive() const override { return true; }
    TCHAR GetDelimiter() const override { return u'/'; }

    // The one process-wide instance.
    static const cUnixNameInfo& GetInstance();
};

class cFSFactory : public iKVFactory {
public:
    iFCOPropCalc* CreatePropCalc() override;
    iFCOSpec* CreateSpec(const TSTRING& name, iFCOSpecHelper* helper) override;
    iFCOPropDisplayer* CreatePropDisplayer() override;
    tCreateFunc GetCreateFunc() override;
    iParserGenreUtil* CreateParserGenreUtil() override;
    iFCODataSourceIter* CreateDataSourceIter() override;
    const iFCONameInfo* GetNameInfo() override;
    // Link count, size, the three times, blocks, growing size and the four
    // hashes: what a directory's entries change in the directory itself.
    cFCOPropVector GetLooseDirMask() override;
    iFCONameTranslator* GetNameTranslator() override;
};
