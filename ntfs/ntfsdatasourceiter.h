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
//
// What the listing read of each entry (short name, device and inode) goes
// with the object made for it, and so do the attributes, times and size its
// type was read with: the calculator takes them from there, and opens the
// object once, as the one listed.
#pragma once

#include "fco/fcodatasourceiterimpl.h"
#include "platform/win32fs.h"

#include <memory>
#include <utility>
#include <vector>

class cNTFSDataSourceIter : public cFCODataSourceIterImpl {
public:
    cNTFSDataSourceIter() = default;
    std::unique_ptr<iFCODataSourceIter> CreateCopy() const override;

protected:
    void GetChildrenNames(const TSTRING& parent, std::list<TSTRING>& names) override;
    tRefHolder<iFCO> CreateObject(const cFCOName& name, bool deferTypeInfo) override;
    tRefHolder<iFCO> CreateListedObject(const cFCOName& name, size_t entry) override;
    bool InitializeTypeInfo(iFCO* fco) override;

private:
    // One listed entry, in the order of the names; short names apart, since
    // few file systems keep them.
    struct cEntry {
        uint64_t device, inode; // both 0: the listing could not read them
    };
    struct cLevel {
        std::vector<cEntry> entries;
        std::vector<std::pair<uint32_t, TSTRING>> shortNames; // by entry, ascending
    };
    std::shared_ptr<const cLevel> mLevel; // shared with copies
};
