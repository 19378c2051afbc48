#include "ntfs/ntfsfactory.h"
#include "fco/fcospecimpl.h"
#include "ntfs/ntfsdatasourceiter.h"
#include "ntfs/ntfsnames.h"
#include "ntfs/ntfsobject.h"
#include "ntfs/ntfsparserutil.h"
#include "ntfs/ntfspropcalc.h"
#include "ntfs/ntfspropdisplayer.h"

iFCOPropCalc* cNTFSFactory::CreatePropCalc() { return new cNTFSPropCalc; }

iFCOSpec* cNTFSFactory::CreateSpec(const TSTRING& name, iFCOSpecHelper* helper)
{
    return new cFCOSpecImpl(name, helper);
}

iFCOPropDisplayer* cNTFSFactory::CreatePropDisplayer() { return new cNTFSPropDisplayer; }

iKVFactory::tCreateFunc cNTFSFactory::GetCreateFunc() { return &CreateSerRefCountObj<cNTFSObject>; }

iParserGenreUtil* cNTFSFactory::CreateParserGenreUtil() { return new cNTFSParserUtil; }

iFCODataSourceIter* cNTFSFactory::CreateDataSourceIter() { return new cNTFSDataSourceIter; }

const iFCONameInfo* cNTFSFactory::GetNameInfo() { return &cNTFSNameInfo::GetInstance(); }

cFCOPropVector cNTFSFactory::GetLooseDirMask()
{
    static const cFCOPropVector mask = [] {
        cFCOPropVector v(32);
        v.AddItem(cNTFSPropSet::PROP_ACCESS_TIME);
        v.AddItem(cNTFSPropSet::PROP_WRITE_TIME);
        return v;
    }();
    return mask;
}

iFCONameTranslator* cNTFSFactory::GetNameTranslator() { return &cNTFSNameTranslator::GetInstance(); }
