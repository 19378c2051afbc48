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
    if (this == &other)
        return *this;
    Clear();
    for (const cPair& pair : other.mPairs)
        Add(pair.spec.Get(), pair.attr.Get());
    return *this;
}

void cFCOSpecList::Add(iFCOSpec* spec, cFCOSpecAttr* attr)
{
    mPairs.push_back(cPair{ShareRef(spec), attr ? ShareRef(attr) : AdoptRef(new cFCOSpecAttr)});
    cPair* added = &mPairs.back();
    // Behind every pair it is not less than, so equivalent specs keep the
    // order in which they were added.
    auto before = std::upper_bound(mSorted.begin(), mSorted.end(), spec,
                                   [](const iFCOSpec* s, const cPair* p) { return SpecLessThan(s, p->spec.Get()); });
    mSorted.insert(before, added);
}

cFCOSpecList::tPairs::iterator cFCOSpecList::Remove(tPairs::iterator pair)
{
    mSorted.erase(std::find(mSorted.begin(), mSorted.end(), &*pair));
    return mPairs.erase(pair);
}

void cFCOSpecList::Clear()
{
    for (auto it = mPairs.begin(); it != mPairs.end();)
        it = Remove(it);
}

void cFCOSpecList::Read(iSerializer* serializer, int32_t version)
{
    if (version > GetSerialVersion())
        throw eSerializerVersionMismatch(u"FCO Spec List");
    Clear();
    int32_t count = 0;
    serializer->ReadInt32(count);
    if (count < 0)
        throw eSerializerInputStreamFmt(u"FCO Spec List", serializer->GetFileName(), eSerializer::TY_FILE);
    for (int32_t i = 0; i < count; ++i) {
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
