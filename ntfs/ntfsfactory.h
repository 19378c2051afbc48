// The NTFS genre's factory. New objects belong to the caller; the name
// information and the name translator live until the process ends.
#pragma once

#include "fco/kvfactory.h"

class cNTFSFactory : public iKVFactory {
public:
    iFCOPropCalc* CreatePropCalc() override;
    iFCOSpec* CreateSpec(const TSTRING& name, iFCOSpecHelper* helper) override;
    iFCOPropDisplayer* CreatePropDisplayer() override;
    tCreateFunc GetCreateFunc() override;
    iParserGenreUtil* CreateParserGenreUtil() override;
    iFCODataSourceIter* CreateDataSourceIter() override;
    const iFCONameInfo* GetNameInfo() override;
    // Access Time and Write Time (22 and 23), in a 32-bit vector.
    cFCOPropVector GetLooseDirMask() override;
    iFCONameTranslator* GetNameTranslator() override;
};
