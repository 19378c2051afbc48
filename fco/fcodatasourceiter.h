// Walks a tree of named objects one level at a time: a parent name and the
// sorted list of its children (peers). The engines walk the live system and
// the database side by side with these, matching peers by short name.
//
// Contract the engines rely on: peers come in ascending order of their short
// names under the genre's case rule, with no two that the rule calls equal;
// CreateFCO answers the current object in a holder of one new reference, or
// an empty holder when it cannot be made (the reason went to the error bucket); failures on
// single objects never end a walk.
#pragma once

#include "core/refcountobj.h"
#include "fco/fco.h"
#include "fco/fconame.h"

#include <memory>

class cErrorBucket;
class eError;

class iFCODataSourceIter {
public:
    // Bits of the iterator flags.
    enum : int { DO_NOT_MODIFY_OBJECTS = 1 }; // put back the last-access time of what is listed

    virtual ~iFCODataSourceIter() = default;
    // A new iterator in the same state.
    virtual std::unique_ptr<iFCODataSourceIter> CreateCopy() const = 0;
    // The current peer's last component and full name; not while Done().
    virtual const TCHAR* GetShortName() const = 0;
    virtual cFCOName GetName() const = 0;
    virtual cFCOName GetParentName() const = 0;
    virtual bool AtRoot() const = 0;
    virtual bool CanDescend() const = 0;
    virtual void Descend() = 0;
    virtual void Ascend() = 0;
    virtual void SeekBegin() = 0;
    virtual bool Done() const = 0;
    virtual void Next() = 0;
    virtual tRefHolder<iFCO> CreateFCO() = 0;
    // With readPeers the parent's children become the peers and the caller
    // seeks the wanted one with SeekTo; without, the named object alone is
    // the peer, or the iterator is done when it does not exist.
    virtual void SeekToFCO(const cFCOName& name, bool readPeers = true) = 0;
    // Where duplicates and the genre's errors go (not owned); set before
    // peers are generated.
    virtual void SetErrorBucket(cErrorBucket* bucket) = 0;
    virtual bool SeekTo(const TCHAR* shortName) = 0;
    virtual bool IsCaseSensitive() const = 0;
    virtual int GetIterFlags() const = 0;
    virtual void SetIterFlags(int flags) = 0;
};
