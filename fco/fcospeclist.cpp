/*
 * Keeps rules with their attributes in three linked structures: the owning list in insertion
 * order, a sorted multiset and an index by start point. Add enters a pair in all three and Remove
 * takes it out of all three, so pairs should come and go only through these two. The multiset and
 * the index hold plain pointers into the list, which works because std::list never moves its
 * elements.
 */
#include "fco/fcospeclist.h"
#include "core/coreerrors.h"
#include "core/serializer.h"
#include "fco/fcospec.h"
#include "fco/fcospecattr.h"

#include <algorithm>

KV_DEFINE_TYPEDSERIALIZABLE(cFCOSpecList, u"cFCOSpecList", 1)

cFCOSpecList::cFCOSpecList(const cFCOSpecList& other) : iTypedSerializable() { *this = other; }

cFCOSpecList::~cFCOSpecList() { Clear(); }

cFCOSpecList& cFCOSpecList::operator=(const cFCOSpecList& other)
{
    // Without this test, assigning a list to itself would clear the pairs it is about to copy.
    if (this == &other)
        return *this;
    Clear();
    // Specs and attributes are shared with the other list, not cloned; only the pairs are new.
    for (const cPair& pair : other.mPairs)
        Add(pair.spec.Get(), pair.attr.Get());
    return *this;
}

bool cFCOSpecList::cSortedLess::operator()(const cPair* a, const cPair* b) const
{
    return SpecLessThan(a->spec.Get(), b->spec.Get());
}

bool cFCOSpecList::SortsBefore(const cPair* a, const cPair* b)
{
    if (SpecLessThan(a->spec.Get(), b->spec.Get()))
        return true;
    // Equivalent specs fall back to the order of adding: with sequences 3 and 7, the pair with 3
    // comes first. This matches the multiset's own order.
    return !SpecLessThan(b->spec.Get(), a->spec.Get()) && a->sequence < b->sequence;
}

void cFCOSpecList::Add(iFCOSpec* spec, cFCOSpecAttr* attr)
{
    cPair& added = mPairs.emplace_back();
    // Set before the insertion below, because the comparison reads the spec through the pair.
    added.spec = ShareRef(spec);
    added.attr = attr ? ShareRef(attr) : AdoptRef(new cFCOSpecAttr);
    added.sequence = mAdded++;
    // Behind every pair it is not less than, so equivalent specs keep the
    // order in which they were added. A list read or parsed in sorted order
    // costs one comparison a pair.
    const bool last = mSorted.empty() || !SpecLessThan(spec, (*mSorted.rbegin())->spec.Get());
    added.sorted = last ? mSorted.insert(mSorted.end(), &added) : mSorted.insert(&added);
    // Filed under the start point the spec has now; a later change to the spec does not move the
    // pair here or in the sorted order.
    added.filed = mByStartPoint.Insert(spec->GetStartPoint(), &added);
}

cFCOSpecList::tPairs::iterator cFCOSpecList::Remove(tPairs::iterator pair)
{
    // Both positions are stored in the pair itself, so they must be used before the list erases
    // it.
    mSorted.erase(pair->sorted);
    mByStartPoint.Erase(pair->filed);
    return mPairs.erase(pair);
}

bool cFCOSpecList::ContainsFCO(const cFCOName& name) const
{
    return mByStartPoint.VisitAtOrAbove(name, [&](const cPair* pair) { return pair->spec->SpecContainsFCO(name); });
}

bool cFCOSpecListSortedIter::SeekToFirstContaining(const cFCOName& name)
{
    const cFCOSpecList::cPair* first = nullptr;
    mList.mByStartPoint.VisitAtOrAbove(name, [&](const cFCOSpecList::cPair* pair) {
        if (pair->spec->SpecContainsFCO(name) && (!first || cFCOSpecList::SortsBefore(pair, first)))
            first = pair;
        // Answering false keeps the visit going, so every candidate is weighed and the first in
        // sorted order wins, whatever order the index visits them in.
        return false;
    });
    mIt = first ? cFCOSpecList::tSorted::const_iterator(first->sorted) : mList.mSorted.end();
    return first != nullptr;
}

void cFCOSpecList::Clear()
{
    for (auto it = mPairs.begin(); it != mPairs.end();)
        it = Remove(it);
}

void cFCOSpecList::Read(iSerializer* serializer, int32_t version)
{
    // Checked before Clear(), so a version mismatch leaves the present pairs alone.
    if (version > GetSerialVersion())
        throw eSerializerVersionMismatch(u"FCO Spec List");
    Clear();
    int32_t count = 0;
    serializer->ReadInt32(count);
    if (count < 0)
        throw eSerializerInputStreamFmt(u"FCO Spec List", serializer->GetFileName(), eSerializer::TY_FILE);
    for (int32_t i = 0; i < count; ++i) {
        // The local holders adopt the created objects and Add takes references of its own, so the
        // objects are released if reading the attributes fails.
        const tRefHolder<iFCOSpec> spec = AdoptRef(ReadAndCreateObjectAs<iFCOSpec>(serializer));
        const tRefHolder<cFCOSpecAttr> attr = AdoptRef(ReadAndCreateObjectAs<cFCOSpecAttr>(serializer));
        Add(spec.Get(), attr.Get());
    }
}

void cFCOSpecList::Write(iSerializer* serializer) const
{
    serializer->WriteInt32(static_cast<int32_t>(mPairs.size()));
    for (const cPair& pair : mPairs) {
        serializer->WriteObjectWithType(pair.spec.Get());
        serializer->WriteObjectWithType(pair.attr.Get());
    }
}
