// A genre's factory made of the genre's types: each product is a new object
// of its type in the holder that owns it, the name information and the name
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
    std::unique_ptr<iFCOPropCalc> CreatePropCalc() override { return std::make_unique<PropCalc>(); }
    tRefHolder<iFCOSpec> CreateSpec(const TSTRING& name, std::unique_ptr<iFCOSpecHelper> helper) override
    {
        return AdoptRef<iFCOSpec>(new cFCOSpecImpl(name, std::move(helper)));
    }
    std::unique_ptr<iFCOPropDisplayer> CreatePropDisplayer() override { return std::make_unique<PropDisplayer>(); }
    tCreateFunc GetCreateFunc() override { return &CreateSerRefCountObj<Object>; }
    std::unique_ptr<iParserGenreUtil> CreateParserGenreUtil() override { return std::make_unique<ParserUtil>(); }
    std::unique_ptr<iFCODataSourceIter> CreateDataSourceIter() override { return std::make_unique<DataSourceIter>(); }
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
