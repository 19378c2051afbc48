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

#include "fco/fcopropcalc.h"
#include "fs/fsobject.h"

class eError;
class cFileStatInfo;

class cFSPropCalc : public iFCOPropCalc, public iFSVisitor {
public:
    cFSPropCalc() = default;

    void SetPropVector(const cFCOPropVector& props) override { mPropVector = props; }
    const cFCOPropVector& GetPropVector() const override { return mPropVector; }
    const iFCOVisitor* GetVisitor() const override { return this; }
    iFCOVisitor* GetVisitor() override { return this; }
    void SetErrorBucket(cErrorBucket* bucket) override { mBucket = bucket; }
    cErrorBucket* GetErrorBucket() const override { return mBucket; }
    int GetExistingPropsMode() const override { return mExistingPropsMode; }
    void SetExistingPropsMode(int mode) override { mExistingPropsMode = mode; }
    // Kept and answered; this genre reads them for nothing.
    int GetCalcFlags() const override { return mCalcFlags; }
    void SetCalcFlags(int flags) override { mCalcFlags = flags; }

    const cTypeDesc& GetTypeDesc() const override { return iFSVisitor::GetClassTypeDesc(); }
    // An object whose type value is 0 is left as it is.
    void Visit(cFSObject* object) override;

private:
    void Post(const eError& error) const;
    void ComputeHashes(cFSPropSet& props, const TSTRING& path, const cFCOPropVector& hashes,
                       const cFileStatInfo* status) const;

    cFCOPropVector mPropVector{32};
    cErrorBucket* mBucket = nullptr;
    int mExistingPropsMode = PROP_LEAVE;
    int mCalcFlags = 0;
};
