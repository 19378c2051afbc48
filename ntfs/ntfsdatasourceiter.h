// Walks the live file system for the NTFS genre.
//
// Nothing the walk finds is followed: a symbolic link is an object of its
// own (a file), and a directory that is the root of another file system
// (another mount: /proc, /sys, a second volume) is reported as an object but
// not entered, unless it is the root of a mapped drive. A backslash in an
// entry's name is no separator: the layer hands it out as U+E85C (shown
// escaped, \xe85c), so the entry is walked like any other. A directory
// that cannot be listed posts one error and gives no children; an object whose attributes cannot be read
// posts one error and gets type 0 (nothing more is calculated for it); an
// object that no longer exists posts one error and yields no object.
#pragma once

#include "fco/fcodatasourceiterimpl.h"

class cNTFSDataSourceIter : public cFCODataSourceIterImpl {
public:
    cNTFSDataSourceIter() = default;
    std::unique_ptr<iFCODataSourceIter> CreateCopy() const override;

protected:
    void GetChildrenNames(const TSTRING& parent, std::list<TSTRING>& names) override;
    tRefHolder<iFCO> CreateObject(const cFCOName& name, bool deferTypeInfo) override;
    bool InitializeTypeInfo(iFCO* fco) override;
};
