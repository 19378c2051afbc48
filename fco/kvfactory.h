// The genre's factory: every product of the current genre comes from it.
//
// Objects returned as new belong to the caller; the name information and
// the name translator are static objects of the genre.
#pragma once

#include "fco/fcopropvector.h"
#include "platform/tchar.h"

class iFCOPropCalc;
class iFCOSpec;
class iFCOSpecHelper;
class iFCOPropDisplayer;
class iParserGenreUtil;
class iFCODataSourceIter;
class iFCONameInfo;
class iFCONameTranslator;
class iSerRefCountObj;

class iKVFactory {
public:
    using tCreateFunc = iSerRefCountObj* (*)();

    virtual iFCOPropCalc* CreatePropCalc() = 0;
    // A new cFCOSpecImpl (count 1) that owns the helper.
    virtual iFCOSpec* CreateSpec(const TSTRING& name, iFCOSpecHelper* helper) = 0;
    virtual iFCOPropDisplayer* CreatePropDisplayer() = 0;
    // Creates an empty object of the genre (count 1): the serializer's create
    // function of the genre's object type.
    virtual tCreateFunc GetCreateFunc() = 0;
    virtual iParserGenreUtil* CreateParserGenreUtil() = 0;
    virtual iFCODataSourceIter* CreateDataSourceIter() = 0;
    virtual const iFCONameInfo* GetNameInfo() = 0;
    // The properties left out on containers when loose directory checking is on.
    virtual cFCOPropVector GetLooseDirMask() = 0;
    virtual iFCONameTranslator* GetNameTranslator() = 0;
    virtual ~iKVFactory() = default;

    // The current genre's factory; null before any genre is selected.
    static iKVFactory* GetInstance();
    // Called only by the genre switcher.
    static void SetInstance(iKVFactory* factory);
};
