// The object set ordered by name as a walk orders it (CompareInWalkOrder):
// the displayers list objects in the order of the database and the walk, and
// names that differ in case only are two objects.
//
// Record (serial version 1): int32 number of objects, then each object as a
// typed object. A stored version above 1 raises eSerializerVersionMismatch
// "FCO Set Read"; a negative count or a record that is not an object raises
// eSerializerInputStreamFmt.
#pragma once

#include "core/refcountobj.h"
#include "fco/fco.h"
#include "fco/fconame.h"
#include "fco/fcoset.h"

#include <map>

class cFCOIterImpl;

class cFCOSetImpl : public iFCOSet {
    KV_DECLARE_TYPEDSERIALIZABLE(cFCOSetImpl)

public:
    cFCOSetImpl() = default;
    cFCOSetImpl(const cFCOSetImpl& other);
    cFCOSetImpl& operator=(const cFCOSetImpl& other);
    ~cFCOSetImpl() override;

    const iFCOIter* Lookup(const cFCOName& name) const override;
    iFCOIter* Lookup(const cFCOName& name) override;
    const iFCOIter* GetIter() const override;
    iFCOIter* GetIter() override;
    void Insert(iFCO* fco) override;
    void Clear() override;
    bool IsEmpty() const override { return mEntries.empty(); }
    int Size() const override { return static_cast<int>(mEntries.size()); }
    void TraceContents(int depth = -1) const override;

    void Read(iSerializer* serializer, int32_t version = 0) override;
    void Write(iSerializer* serializer) const override;

private:
    friend class cFCOIterImpl;
    using tEntries = std::map<cFCOName, tRefHolder<iFCO>, cFCONameWalkLess>;

    tEntries mEntries; // one reference of the set's to each object
};

class cFCOIterImpl : public iFCOIter {
public:
    explicit cFCOIterImpl(const cFCOSetImpl* set);

    void SeekBegin() const override;
    bool Done() const override;
    bool IsEmpty() const override;
    void Next() const override;
    const iFCO* FCO() const override;
    iFCO* FCO() override;
    bool SeekToFCO(const cFCOName& name) const override;
    void Remove() override;
    void Remove() const override;
    void DestroyIter() const override;

private:
    ~cFCOIterImpl() override = default;

    cFCOSetImpl* mSet;
    mutable cFCOSetImpl::tEntries::iterator mCurrent;
};
