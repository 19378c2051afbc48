/*
 * Holds the objects in a map from name to counted reference, and walks it with heap-allocated
 * iterators that point straight into that map. Lookup, insertion and reading all rest on the map's
 * walk order, while a seek may fall back to a looser comparison of names. An iterator keeps a
 * plain pointer to its set, so the set must outlive it, and clearing, assigning or reading the set
 * invalidates an iterator that stands on an object.
 */
#include "fco/fcosetimpl.h"
#include "core/coreerrors.h"
#include "core/serializer.h"
#include "fco/fco.h"

#include <algorithm>

KV_DEFINE_TYPEDSERIALIZABLE(cFCOSetImpl, u"cFCOSetImpl", 1)

cFCOSetImpl::cFCOSetImpl(const cFCOSetImpl& other) : iFCOSet() { *this = other; }

cFCOSetImpl& cFCOSetImpl::operator=(const cFCOSetImpl& other)
{
    // Without this test, assigning a set to itself would clear the entries it is about to copy.
    if (this == &other)
        return *this;
    Clear();
    // The copy is shallow: both sets then refer to the same objects, each with its own reference.
    for (const auto& entry : other.mEntries)
        Insert(entry.second.Get());
    return *this;
}

cFCOSetImpl::~cFCOSetImpl() { Clear(); }

const iFCOIter* cFCOSetImpl::Lookup(const cFCOName& name) const
{
    auto* iter = new cFCOIterImpl(this);
    // A failed seek leaves the iterator at the end, so it is destroyed here and the caller gets
    // null with nothing to hand back.
    if (!iter->SeekToFCO(name)) {
        iter->DestroyIter();
        return nullptr;
    }
    return iter;
}

iFCOIter* cFCOSetImpl::Lookup(const cFCOName& name)
{
    // The cast to const selects the other overload; without it this method would call itself.
    return const_cast<iFCOIter*>(static_cast<const cFCOSetImpl*>(this)->Lookup(name));
}

const iFCOIter* cFCOSetImpl::GetIter() const { return new cFCOIterImpl(this); }

iFCOIter* cFCOSetImpl::GetIter() { return new cFCOIterImpl(this); }

void cFCOSetImpl::Insert(iFCO* fco)
{
    const cFCOName name = fco->GetName();
    if (mEntries.find(name) != mEntries.end())
        return;
    mEntries.emplace(name, ShareRef(fco));
}

void cFCOSetImpl::Clear() { mEntries.clear(); }

void cFCOSetImpl::TraceContents(int depth) const
{
    if (depth < 0)
        depth = 8;
    for (const auto& entry : mEntries)
        entry.second->TraceContents(depth);
}

void cFCOSetImpl::Read(iSerializer* serializer, int32_t version)
{
    // A version that is too new is refused before Clear, so the set keeps its contents; a negative
    // count is found after it and leaves the set empty.
    if (version > GetSerialVersion())
        throw eSerializerVersionMismatch(u"FCO Set Read");
    Clear();
    int32_t count = 0;
    serializer->ReadInt32(count);
    if (count < 0)
        throw eSerializerInputStreamFmt(u"FCO Set Read", serializer->GetFileName(), eSerializer::TY_FILE);
    for (int32_t i = 0; i < count; ++i) {
        // The holder takes over the reference from creation and drops it at the end of each pass,
        // leaving the set's own.
        const tRefHolder<iFCO> fco = AdoptRef(ReadAndCreateObjectAs<iFCO>(serializer));
        Insert(fco.Get()); // takes its own reference, or ignores a repeated name
    }
}

void cFCOSetImpl::Write(iSerializer* serializer) const
{
    serializer->WriteInt32(static_cast<int32_t>(mEntries.size()));
    for (const auto& entry : mEntries)
        serializer->WriteObjectWithType(entry.second.Get());
}

// ---------------------------------------------------------------------------
// cFCOIterImpl

cFCOIterImpl::cFCOIterImpl(const cFCOSetImpl* set)
    : mSet(const_cast<cFCOSetImpl*>(set)), mCurrent(mSet->mEntries.begin())
{
}

void cFCOIterImpl::SeekBegin() const { mCurrent = mSet->mEntries.begin(); }

bool cFCOIterImpl::Done() const { return mCurrent == mSet->mEntries.end(); }

bool cFCOIterImpl::IsEmpty() const { return mSet->mEntries.empty(); }

void cFCOIterImpl::Next() const
{
    // Stepping past the end of a map is undefined, so a surplus call does nothing.
    if (!Done())
        ++mCurrent;
}

const iFCO* cFCOIterImpl::FCO() const { return Done() ? nullptr : mCurrent->second.Get(); }

iFCO* cFCOIterImpl::FCO() { return Done() ? nullptr : mCurrent->second.Get(); }

bool cFCOIterImpl::SeekToFCO(const cFCOName& name) const
{
    // The name as it is; else, under a case rule that calls names equal
    // without regard to case, the first such name in the set's order.
    auto found = mSet->mEntries.find(name);
    // The exact search goes first because names differing in case are separate keys. The fallback
    // is a linear scan, since the map's order cannot find a match that disregards case.
    if (found == mSet->mEntries.end() && !name.IsCaseSensitive())
        found = std::find_if(mSet->mEntries.begin(), mSet->mEntries.end(), [&](const auto& entry) {
            return entry.first.GetRelationship(name) == cFCOName::REL_EQUAL;
        });
    mCurrent = found;
    return found != mSet->mEntries.end();
}

void cFCOIterImpl::Remove()
{
    if (Done())
        throw eInternal(u"fcosetimpl", __LINE__);
    // erase returns the following entry, so a loop that also calls Next after a removal skips an
    // object.
    mCurrent = mSet->mEntries.erase(mCurrent);
}

void cFCOIterImpl::Remove() const { const_cast<cFCOIterImpl*>(this)->Remove(); }

void cFCOIterImpl::DestroyIter() const { delete this; }
