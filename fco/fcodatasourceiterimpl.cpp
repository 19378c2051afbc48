#include "fco/fcodatasourceiterimpl.h"
#include "core/coreerrors.h"
#include "core/errorbucket.h"
#include "fco/casefold.h"
#include "fco/fco.h"
#include "fco/fcoerrors.h"

#include <algorithm>

cFCODataSourceIterImpl::cFCODataSourceIterImpl() = default;

cFCODataSourceIterImpl::~cFCODataSourceIterImpl() { ReleasePeers(); }

void cFCODataSourceIterImpl::ReleasePeers()
{
    mPeers.clear();
    mCurrent = 0;
}

void cFCODataSourceIterImpl::PostError(const eError& error) const
{
    if (mBucket)
        mBucket->Post(error);
}

int cFCODataSourceIterImpl::CompareNames(TSTRINGVIEW a, TSTRINGVIEW b) const
{
    const int result = IsCaseSensitive() ? CompareCodeUnits(a, b) : CompareFoldCase(a, b);
    return result < 0 ? LESS : (result == 0 ? EQUAL : GREATER);
}

int cFCODataSourceIterImpl::CompareNames(const TCHAR* a, const TCHAR* b) const
{
    return CompareNames(TSTRINGVIEW(a ? a : u""), TSTRINGVIEW(b ? b : u""));
}

const TCHAR* cFCODataSourceIterImpl::GetShortName() const
{
    if (Done())
        throw eInternal(u"fcodatasourceiterimpl", __LINE__);
    return mPeers[mCurrent].shortName.data();
}

cFCOName cFCODataSourceIterImpl::GetName() const
{
    if (Done())
        throw eInternal(u"fcodatasourceiterimpl", __LINE__);
    return mPeers[mCurrent].fco->GetName();
}

bool cFCODataSourceIterImpl::CanDescend() const
{
    if (Done())
        return false;
    return (mPeers[mCurrent].fco->GetCaps() & iFCO::CAP_CAN_HAVE_CHILDREN) != 0;
}

void cFCODataSourceIterImpl::Descend()
{
    if (Done())
        throw eInternal(u"fcodatasourceiterimpl", __LINE__);
    mParentName = mPeers[mCurrent].fco->GetName();
    GeneratePeers();
}

void cFCODataSourceIterImpl::Ascend() { SeekToFCO(mParentName, true); }

void cFCODataSourceIterImpl::Next()
{
    if (!Done())
        ++mCurrent;
}

tRefHolder<iFCO> cFCODataSourceIterImpl::CreateFCO()
{
    if (Done())
        throw eInternal(u"fcodatasourceiterimpl", __LINE__);
    const tRefHolder<iFCO>& fco = mPeers[mCurrent].fco;
    if (!InitializeTypeInfo(fco.Get()))
        return nullptr;
    return fco;
}

void cFCODataSourceIterImpl::GeneratePeers()
{
    ReleasePeers();
    std::list<TSTRING> names;
    GetChildrenNames(mParentName.AsString(), names);

    std::vector<cPeer> peers;
    peers.reserve(names.size());
    for (const TSTRING& shortName : names) {
        cFCOName fullName(mParentName);
        fullName.Push(shortName);
        if (tRefHolder<iFCO> fco = CreateObject(fullName, true)) {
            const TSTRINGVIEW interned(fco->GetName().GetShortName());
            peers.push_back(cPeer{std::move(fco), interned});
        }
    }

    // One sort for the whole level; among names the case rule calls equal
    // the code units decide, so the survivor is the same whatever the order
    // of the listing.
    const bool caseSensitive = IsCaseSensitive();
    std::sort(peers.begin(), peers.end(), [caseSensitive](const cPeer& a, const cPeer& b) {
        const int rule = caseSensitive ? CompareCodeUnits(a.shortName, b.shortName)
                                       : CompareFoldCase(a.shortName, b.shortName);
        return rule != 0 ? rule < 0 : CompareCodeUnits(a.shortName, b.shortName) < 0;
    });

    mPeers.reserve(peers.size());
    for (cPeer& peer : peers) {
        if (!mPeers.empty() && CompareNames(mPeers.back().shortName, peer.shortName) == EQUAL) {
            PostError(eFCODataSourceIterDupeFCO(peer.fco->GetName().AsString(), eError::NON_FATAL));
            continue;
        }
        mPeers.push_back(std::move(peer));
    }
    mCurrent = 0;
}

void cFCODataSourceIterImpl::SeekToFCO(const cFCOName& nameIn, bool readPeers)
{
    // A copy: Ascend passes this iterator's own parent name, which is
    // changed below.
    const cFCOName name(nameIn);
    cFCOName parent(name);
    if (parent.GetSize() > 0)
        parent.Pop();

    if (parent.GetSize() > 0 && readPeers) {
        mParentName = parent;
        GeneratePeers();
        return;
    }
    ReleasePeers();
    if (parent.GetSize() > 0) {
        mParentName = parent;
    } else {
        // A root: the parent name is empty.
        mParentName.Clear();
    }
    if (name.GetSize() == 0)
        return;
    if (tRefHolder<iFCO> fco = CreateObject(name, readPeers)) {
        const TSTRINGVIEW interned(fco->GetName().GetShortName());
        mPeers.push_back(cPeer{std::move(fco), interned});
    }
    mCurrent = 0;
}

bool cFCODataSourceIterImpl::SeekTo(const TCHAR* shortName)
{
    const TSTRINGVIEW wanted(shortName ? shortName : u"");
    auto found = std::lower_bound(mPeers.begin(), mPeers.end(), wanted, [this](const cPeer& peer, TSTRINGVIEW key) {
        return CompareNames(peer.shortName, key) == LESS;
    });
    if (found != mPeers.end() && CompareNames(found->shortName, wanted) == EQUAL) {
        mCurrent = static_cast<size_t>(found - mPeers.begin());
        return true;
    }
    mCurrent = mPeers.size();
    return false;
}

void cFCODataSourceIterImpl::CopyBaseState(const cFCODataSourceIterImpl& other)
{
    if (this == &other)
        return;
    ReleasePeers();
    mPeers = other.mPeers;
    mParentName = other.mParentName;
    mBucket = other.mBucket;
    mFlags = other.mFlags;
    mCurrent = other.Done() ? mPeers.size() : other.mCurrent;
}

void cFCODataSourceIterImpl::TraceContents(int) const {}
