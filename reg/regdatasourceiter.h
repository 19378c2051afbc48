// Walks the live registry for the engines: a key's children are its subkeys
// and its values (cRegUtil::GetChildrenNames), each made into a cRegObject
// whose kind comes from its name alone: a component that begins with '+' is
// a value. A start point sought on its own is looked up first and, when it
// does not exist or cannot be opened, yields no object (the failure is
// posted). Failures are non-fatal errors in the iterator's bucket; the walk
// goes on. The case rule comes from the current genre's name rules, so the
// registry genre is current when an iterator is made.
#pragma once

#include "fco/fcodatasourceiterimpl.h"

class cRegDataSourceIter : public cFCODataSourceIterImpl {
public:
    cRegDataSourceIter() = default;

    // A new iterator with this one's state (the caller owns it).
    std::unique_ptr<iFCODataSourceIter> CreateCopy() const override;

protected:
    void GetChildrenNames(const TSTRING& parent, std::list<TSTRING>& names) override;
    tRefHolder<iFCO> CreateObject(const cFCOName& name, bool deferTypeInfo) override;
    // Sets the object type (0 when the object cannot be found); always true.
    bool InitializeTypeInfo(iFCO* fco) override;

private:
    bool Exists(const cFCOName& name, bool displayName);
};
