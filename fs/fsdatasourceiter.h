// Walks a live directory tree for the engines and keeps the walk on one
// file system.
//
// Every object is listed with its status (one lstat, nothing opened): its
// type and properties 1 to 14 are valid once the walk hands it out. The
// device of the object last created with its type filled at once (a start
// point sought without its peers) is kept, and an object on another device
// is skipped with a note at verbosity 1 or more; with no device kept
// (0) objects on every device are accepted. A directory that cannot be
// listed gives no children and posts a non-fatal eFSDataSourceIterReadDir; an
// object whose status cannot be read is skipped and its eFSServices error
// posted, non-fatal. A skipped object is skipped again each time it is
// asked for.
//
// The case rule comes from the current genre's name rules, so the genre is
// current when an iterator is made.
#pragma once

#include "fco/fcodatasourceiterimpl.h"

#include <cstdint>

class cFSDataSourceIter : public cFCODataSourceIterImpl {
public:
    cFSDataSourceIter() = default;

    // A new iterator with this one's state and kept device (the caller owns
    // it).
    std::unique_ptr<iFCODataSourceIter> CreateCopy() const override;

    // The device being kept; 0 when none.
    uint64_t GetStartDevice() const { return mStartDevice; }

protected:
    void GetChildrenNames(const TSTRING& parent, std::list<TSTRING>& names) override;
    tRefHolder<iFCO> CreateObject(const cFCOName& name, bool deferTypeInfo) override;
    bool InitializeTypeInfo(iFCO* fco) override;

private:
    uint64_t mStartDevice = 0;
};
