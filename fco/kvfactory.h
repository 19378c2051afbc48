// The genre's factory: every product of the current genre comes from it.
//
// New objects come in the holders that own them (a std::unique_ptr, or the
// one reference of a tRefHolder); the name information and the name
// translator are static objects of the genre.
#pragma once

#include "core/refcountobj.h"
#include "fco/fcodatasourceiter.h"
#include "fco/fcopropcalc.h"
#include "fco/fcopropdisplayer.h"
#include "fco/fcopropvector.h"
#include "fco/fcospec.h"
#include "fco/fcospechelper.h"
#include "fco/parsergenreutil.h"
#include "platform/tchar.h"

#include <memory>

class iFCONameInfo;
class iFCONameTranslator;
class iSerRefCountObj;

class iKVFactory {
public:
    using tCreateFunc = iSerRefCountObj* (*)();

    virtual std::unique_ptr<iFCOPropCalc> CreatePropCalc() = 0;
    // A new cFCOSpecImpl that owns the helper.
    virtual tRefHolder<iFCOSpec> CreateSpec(const TSTRING& name, std::unique_ptr<iFCOSpecHelper> helper) = 0;
    virtual std::unique_ptr<iFCOPropDisplayer> CreatePropDisplayer() = 0;
    // Creates an empty object of the genre (count 1): the serializer's create
    // function of the genre's object type.
    virtual tCreateFunc GetCreateFunc() = 0;
    virtual std::unique_ptr<iParserGenreUtil> CreateParserGenreUtil() = 0;
    virtual std::unique_ptr<iFCODataSourceIter> CreateDataSourceIter() = 0;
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
