// Computes the live properties of file-system objects: the calculator is the
// genre's iFCOPropCalc and its visitor at once, so that AcceptVisitor with it
// fills an object's property set.
//
// A visit makes at most one status call (none when no status property is
// needed) and at most one pass over the contents for the four hashes. Only
// a regular file or a symbolic link is ever opened: the file without
// following a link and without waiting, then checked to be the object that
// was listed; a link gives its target text, never what it points to. Every
// other object gets the hashes valid and undefined.
//
// Failures on the object go to the error bucket as non-fatal errors naming
// its path (none without a bucket) and the visit ends: a status failure
// (the eFSServices error), an object that cannot be opened or is no longer
// the one listed (eArchiveOpen or eArchiveNotRegularFile; the hash
// properties keep their bits and values), and a read failure while hashing
// (the archive's error; the requested hash properties are left invalid).
// The hashes become valid only once the pass over the contents is complete.
#pragma once

#include "fco/fcopropcalcimpl.h"
#include "fs/fsobject.h"

class cFileStatInfo;

// The calculation flags are kept and answered; this genre reads them for
// nothing.
class cFSPropCalc : public cFCOPropCalcImpl, public iFSVisitor {
public:
    cFSPropCalc() = default;

    const iFCOVisitor* GetVisitor() const override { return this; }
    iFCOVisitor* GetVisitor() override { return this; }

    const cTypeDesc& GetTypeDesc() const override { return iFSVisitor::GetClassTypeDesc(); }
    // An object whose type value is 0 is left as it is.
    void Visit(cFSObject* object) override;

private:
    void ComputeHashes(cFSPropSet& props, const TSTRING& path, const cFCOPropVector& hashes,
                       const cFileStatInfo* status) const;
};
