/*
 * Keeps one level of a tree of named objects as a sorted list of peers under a parent name, with
 * an index as the position. Descending makes the current peer's name the parent name and lists
 * again; ascending seeks the parent as an object, which brings up the level it stands in. A listed
 * peer's object is made on first request and kept in the peer, so the test for descent and the
 * creation call share it until Next drops it.
 */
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
    // The answer is a Relation and not a sign: equal names give 1, and 0 means that a sorts first.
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
    return mPeers[mCurrent].node->GetString();
}

cFCOName cFCODataSourceIterImpl::NameOf(const cPeer& peer) const
{
    if (peer.fco)
        return peer.fco->GetName();
    cFCOName name(mParentName);
    name.PushNode(peer.node.Get());
    return name;
}

cFCOName cFCODataSourceIterImpl::GetName() const
{
    if (Done())
        throw eInternal(u"fcodatasourceiterimpl", __LINE__);
    return NameOf(mPeers[mCurrent]);
}

bool cFCODataSourceIterImpl::CanDescend() const
{
    if (Done())
        return false;
    const tRefHolder<iFCO>& fco = CurrentObject();
    return fco && (fco->GetCaps() & iFCO::CAP_CAN_HAVE_CHILDREN) != 0;
}

void cFCODataSourceIterImpl::Descend()
{
    if (Done())
        throw eInternal(u"fcodatasourceiterimpl", __LINE__);
    // The name must be taken before GeneratePeers, which begins by releasing the peer it comes
    // from.
    mParentName = NameOf(mPeers[mCurrent]);
    GeneratePeers();
}

// Leaves the position on the first peer of the upper level, not on the parent just left. With an
// empty parent name there is nothing to seek and the iterator ends up done.
void cFCODataSourceIterImpl::Ascend() { SeekToFCO(mParentName, true); }

void cFCODataSourceIterImpl::Next()
{
    if (Done())
        return;
    // Whoever took the object holds it; the level keeps only the name (an
    // object sought by its name has nothing else to be made from).
    if (mPeers[mCurrent].entry != kNotListed)
        mPeers[mCurrent].fco.Reset();
    ++mCurrent;
}

tRefHolder<iFCO> cFCODataSourceIterImpl::CreateListedObject(const cFCOName& name, size_t)
{
    return CreateObject(name, true);
}

const tRefHolder<iFCO>& cFCODataSourceIterImpl::CurrentObject() const
{
    cPeer& peer = mPeers[mCurrent];
    // A failed creation leaves the holder empty, so the next request tries again. A sought object
    // is never remade here, since it has no place in a listing.
    if (!peer.fco && peer.entry != kNotListed)
        peer.fco = const_cast<cFCODataSourceIterImpl*>(this)->CreateListedObject(NameOf(peer), peer.entry);
    return peer.fco;
}

tRefHolder<iFCO> cFCODataSourceIterImpl::CreateFCO()
{
    if (Done())
        throw eInternal(u"fcodatasourceiterimpl", __LINE__);
    const tRefHolder<iFCO>& fco = CurrentObject();
    if (!fco || !InitializeTypeInfo(fco.Get()))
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
    cFCONameTbl& table = cFCONameTbl::GetInstance();
    uint32_t entry = 0;
    // Places are numbered before the sort and travel with their peers: a listing of b, a gives b
    // place 0 and a place 1, and a still carries 1 when it is sorted to the front.
    for (const TSTRING& shortName : names)
        peers.push_back(cPeer{AdoptRef(table.Intern(shortName)), nullptr, entry++});
    names.clear();

    // One sort for the whole level, in the order the database keeps: names
    // that differ in case only are distinct objects, side by side.
    const bool caseSensitive = IsCaseSensitive();
    std::sort(peers.begin(), peers.end(), [caseSensitive](const cPeer& a, const cPeer& b) {
        return CompareSiblingNames(a.ShortName(), b.ShortName(), caseSensitive) < 0;
    });

    // A listing never names one object twice; should one, the repeat is
    // posted and dropped.
    mPeers.reserve(peers.size());
    for (cPeer& peer : peers) {
        // Interning gives the same text the same node, so comparing pointers is enough, and the
        // sort has put repeats next to each other. A name listed three times is posted twice and
        // kept once.
        if (!mPeers.empty() && mPeers.back().node.Get() == peer.node.Get()) {
            PostError(eFCODataSourceIterDupeFCO(NameOf(peer).AsString(), eError::NON_FATAL));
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
    // With readPeers only a name of one component gets this far, and its object is then made
    // without looking at the live system; otherwise the lookup decides whether there is a peer at
    // all.
    if (tRefHolder<iFCO> fco = CreateObject(name, readPeers)) {
        tRefHolder<cFCONameTblNode> node = AdoptRef(cFCONameTbl::GetInstance().Intern(fco->GetName().GetShortName()));
        mPeers.push_back(cPeer{std::move(node), std::move(fco), kNotListed});
    }
    mCurrent = 0;
}

bool cFCODataSourceIterImpl::SeekTo(const TCHAR* shortName)
{
    const auto found = FindSiblingName(mPeers.begin(), mPeers.end(), TSTRINGVIEW(shortName ? shortName : u""),
                                       IsCaseSensitive(), [](const cPeer& peer) { return peer.ShortName(); });
    // A name that is not found puts the index at the size, so the iterator is done and the earlier
    // position is lost.
    mCurrent = static_cast<size_t>(found - mPeers.begin());
    return found != mPeers.end();
}

void cFCODataSourceIterImpl::CopyBaseState(const cFCODataSourceIterImpl& other)
{
    if (this == &other)
        return;
    ReleasePeers();
    // Objects already made are shared with the other iterator, not cloned; each side drops its own
    // reference as it moves on.
    mPeers = other.mPeers;
    mParentName = other.mParentName;
    mBucket = other.mBucket;
    mFlags = other.mFlags;
    mCurrent = other.Done() ? mPeers.size() : other.mCurrent;
}

void cFCODataSourceIterImpl::TraceContents(int) const {}
