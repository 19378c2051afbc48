// The registry genre's factory. Objects returned as new belong to the
// caller; the name rules and the name translator are process-wide objects of
// the genre.
#pragma once

#include "fco/kvfactory.h"

class cRegFactory : public iKVFactory {
public:
    iFCOPropCalc* CreatePropCalc() override;
    iFCOSpec* CreateSpec(const TSTRING& name, iFCOSpecHelper* helper) override;
    iFCOPropDisplayer* CreatePropDisplayer() override;
    tCreateFunc GetCreateFunc() override;
    iParserGenreUtil* CreateParserGenreUtil() override;
    iFCODataSourceIter* CreateDataSourceIter() override;
    const iFCONameInfo* GetNameInfo() override;
    // Number of subkeys, longest subkey name, number of values, longest value
    // name, longest value data and last write: what changes in a key whenever
    // something below it changes. The longest subkey class is not in it.
    cFCOPropVector GetLooseDirMask() override;
    iFCONameTranslator* GetNameTranslator() override;
};
