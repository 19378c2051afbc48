// A genre's factory made of the genre's types: each product is a new object
// of its type in the holder that owns it, the name information and the name
// translator are the types' process-wide instances (GetInstance), every
// genre's rules are cFCOSpecImpl, and the loose directory mask comes from the
// rows of the object's property set (fco/proprows.h).
#pragma once

#include "fco/fcospecimpl.h"
#include "fco/kvfactory.h"
#include "fco/proprows.h"

#include <type_traits>
#include <utility>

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
    // The properties whose rows say loose directory checking leaves them
    // out, in a 32-bit vector.
    cFCOPropVector GetLooseDirMask() override
    {
        using tPropSet = std::remove_cvref_t<decltype(std::declval<Object&>().Props())>;
        static const cFCOPropVector mask =
            PropsWhere(tPropSet::Rows(), [](const typename tPropSet::cRow& row) { return row.looseDir; });
        return mask;
    }
};
