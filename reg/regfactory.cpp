#include "reg/regfactory.h"
#include "fco/fcospecimpl.h"
#include "reg/regdatasourceiter.h"
#include "reg/regnames.h"
#include "reg/regobject.h"
#include "reg/regparserutil.h"
#include "reg/regpropcalc.h"
#include "reg/regpropdisplayer.h"

iFCOPropCalc* cRegFactory::CreatePropCalc() { return new cRegPropCalc; }

iFCOSpec* cRegFactory::CreateSpec(const TSTRING& name, iFCOSpecHelper* helper)
{
    return new cFCOSpecImpl(name, helper);
}

iFCOPropDisplayer* cRegFactory::CreatePropDisplayer() { return new cRegPropDisplayer; }

iKVFactory::tCreateFunc cRegFactory::GetCreateFunc() { return &CreateSerRefCountObj<cRegObject>; }

iParserGenreUtil* cRegFactory::CreateParserGenreUtil() { return new cRegParserUtil; }

iFCODataSourceIter* cRegFactory::CreateDataSourceIter() { return new cRegDataSourceIter; }

const iFCONameInfo* cRegFactory::GetNameInfo() { return &cRegNameInfo::GetInstance(); }

cFCOPropVector cRegFactory::GetLooseDirMask()
{
    static const cFCOPropVector mask = [] {
        cFCOPropVector v(32);
        for (int index : {cRegPropSet::PROP_NUM_SUBKEYS, cRegPropSet::PROP_MAX_SUBKEY_NAME,
                          cRegPropSet::PROP_NUM_VALUES, cRegPropSet::PROP_MAX_VALUE_NAME,
                          cRegPropSet::PROP_MAX_VALUE_DATA, cRegPropSet::PROP_WRITE_TIME})
            v.AddItem(index);
        return v;
    }();
    return mask;
}

iFCONameTranslator* cRegFactory::GetNameTranslator() { return &cRegNameTranslator::GetInstance(); }
