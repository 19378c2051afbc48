// A genre's factory made of the genre's types: each product is a new object
// of its type (the caller owns it), the name information and the name
// translator are the types' process-wide instances (GetInstance), and every
// genre's rules are cFCOSpecImpl. The genre gives GetLooseDirMask.
#pragma once

#include "fco/fcospecimpl.h"
#include "fco/kvfactory.h"

#include <initializer_list>

template <class PropCalc, class PropDisplayer, class Object, class ParserUtil, class DataSourceIter, class NameInfo,
          class NameTranslator>
class tKVFactoryImpl : public iKVFactory {
public:
    iFCOPropCalc* CreatePropCalc() override { return new PropCalc; }
    iFCOSpec* CreateSpec(const TSTRING& name, iFCOSpecHelper* helper) override
    {
        return new cFCOSpecImpl(name, helper);
    }
    iFCOPropDisplayer* CreatePropDisplayer() override { return new PropDisplayer; }
    tCreateFunc GetCreateFunc() override { return &CreateSerRefCountObj<Object>; }
    iParserGenreUtil* CreateParserGenreUtil() override { return new ParserUtil; }
    iFCODataSourceIter* CreateDataSourceIter() override { return new DataSourceIter; }
    const iFCONameInfo* GetNameInfo() override { return &NameInfo::GetInstance(); }
    iFCONameTranslator* GetNameTranslator() override { return &NameTranslator::GetInstance(); }

protected:
    // A vector of 32 bits with the indices set (for GetLooseDirMask).
    static cFCOPropVector PropsOf(std::initializer_list<int> indices)
    {
        cFCOPropVector props(32);
        for (int index : indices)
            props.AddItem(index);
        return props;
    }
};
