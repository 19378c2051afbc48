#include "fs/fsfactory.h"
#include "fco/fcospecimpl.h"
#include "fs/fsdatasourceiter.h"
#include "fs/fsnametranslator.h"
#include "fs/fsobject.h"
#include "fs/fsparserutil.h"
#include "fs/fspropcalc.h"
#include "fs/fspropdisplayer.h"
#include "fs/fspropset.h"

const cUnixNameInfo& cUnixNameInfo::GetInstance()
{
    static const cUnixNameInfo info;
    return info;
}

iFCOPropCalc* cFSFactory::CreatePropCalc() { return new cFSPropCalc; }

iFCOSpec* cFSFactory::CreateSpec(const TSTRING& name, iFCOSpecHelper* helper)
{
    return new cFCOSpecImpl(name, helper);
}

iFCOPropDisplayer* cFSFactory::CreatePropDisplayer() { return new cFSPropDisplayer; }

iKVFactory::tCreateFunc cFSFactory::GetCreateFunc() { return &CreateSerRefCountObj<cFSObject>; }

iParserGenreUtil* cFSFactory::CreateParserGenreUtil() { return new cFSParserUtil; }

iFCODataSourceIter* cFSFactory::CreateDataSourceIter() { return new cFSDataSourceIter; }

const iFCONameInfo* cFSFactory::GetNameInfo() { return &cUnixNameInfo::GetInstance(); }

cFCOPropVector cFSFactory::GetLooseDirMask()
{
    static const cFCOPropVector mask = [] {
        cFCOPropVector v(32);
        for (int index : {cFSPropSet::PROP_NLINK, cFSPropSet::PROP_SIZE, cFSPropSet::PROP_ATIME,
                          cFSPropSet::PROP_MTIME, cFSPropSet::PROP_CTIME, cFSPropSet::PROP_BLOCKS,
                          cFSPropSet::PROP_GROWING_FILE, cFSPropSet::PROP_CRC32, cFSPropSet::PROP_MD5,
                          cFSPropSet::PROP_SHA, cFSPropSet::PROP_HAVAL})
            v.AddItem(index);
        return v;
    }();
    return mask;
}

iFCONameTranslator* cFSFactory::GetNameTranslator() { return &cFSNameTranslator::GetInstance(); }
