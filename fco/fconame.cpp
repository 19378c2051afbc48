/*
 * Splits object names into components and interns each distinct text as one node, so that names
 * are compared by pointer instead of by characters. Text enters through ParseString or Push, goes
 * to cFCONameTbl::Intern, and comes back as a node whose new reference the name's list then owns.
 * Lists are shared between copied names, so a method that changes one first calls MakeListUnique
 * or LetGoOfList. The delimiter and the case rule belong to the name, not to the list, and must be
 * set before text is parsed.
 */
#include "fco/fconame.h"
#include "core/blockheap.h"
#include "core/coreerrors.h"
#include "core/serializer.h"
#include "core/stringhashtable.h"
#include "fco/casefold.h"
#include "fco/fconameinfo.h"
#include "fco/kvfactory.h"
#include "platform/nodestructor.h"

#include <cstring>
#include <new>

KV_DEFINE_TYPEDSERIALIZABLE(cFCOName, u"cFCOName", 1)

namespace {
constexpr int kNameTableBuckets = 49999;
constexpr int kNameHeapBlock = 4096;
} // namespace

// ---------------------------------------------------------------------------
// Nodes and the table

cFCONameTblNode::~cFCONameTblNode()
{
    if (mLowerCase)
        mLowerCase->Release();
}

void cFCONameTblNode::Destroy()
{
    // The memory belongs to the table's block heap.
    this->~cFCONameTblNode();
}

struct cFCONameTbl::cImpl {
    cImpl() : heap(kNameHeapBlock, kNameHeapBlock, u"FCO Name"), table(kNameTableBuckets) {}
    // Declared before the table so that it is built first and destroyed last: the table's keys and
    // values point into this heap.
    cBlockHeap heap;
    // Keyed by the node's own text.
    tStringHashTable<TSTRINGVIEW, cFCONameTblNode*> table;
    uint64_t sequence = 0;
};

cFCONameTbl& cFCONameTbl::GetInstance()
{
    // Never destroyed: names held by static objects may be released after
    // every destructor of this file has run, and their nodes live in the
    // table's heap. The memory goes with the process.
    static tNoDestructor<cFCONameTbl> table;
    return *table;
}

cFCONameTbl::cFCONameTbl() : mImpl(new cImpl) {}

cFCONameTbl::~cFCONameTbl() { delete mImpl; }

int cFCONameTbl::GetEntryCount() const { return mImpl->table.GetEntryCount(); }

cFCONameTblNode* cFCONameTbl::Find(TSTRINGVIEW text) const
{
    cFCONameTblNode* const* found = mImpl->table.Find(text);
    return found ? *found : nullptr;
}

// Adds a node without looking for an existing one, so call Find first. The text is copied because
// the view may refer to a temporary, such as the folded string in Intern. The node's first
// reference stays with the table; Intern adds the caller's.
cFCONameTblNode* cFCONameTbl::Insert(TSTRINGVIEW text)
{
    const size_t bytes = (text.size() + 1) * sizeof(TCHAR);
    // Allocate takes an int, so a size that would not fit is refused before the cast can truncate
    // it.
    if (bytes > static_cast<size_t>(INT32_MAX) - 8)
        throw std::bad_alloc();
    auto* chars = static_cast<TCHAR*>(mImpl->heap.Allocate(static_cast<int>(bytes)));
    if (!text.empty())
        std::memcpy(chars, text.data(), text.size() * sizeof(TCHAR));
    chars[text.size()] = 0;
    void* memory = mImpl->heap.Allocate(static_cast<int>(sizeof(cFCONameTblNode)));
    auto* node = new (memory) cFCONameTblNode(chars, text.size(), mImpl->sequence++);
    mImpl->table.Insert(node->GetView(), node); // the table's reference
    return node;
}

// A new text that folds to something else also gets its lower-case twin. Interning Foo in an empty
// table makes Foo with sequence 0, then foo with sequence 1, and Foo points to foo. A later
// request for foo finds that same node, so the two match without regard to case.
cFCONameTblNode* cFCONameTbl::Intern(TSTRINGVIEW text)
{
    if (cFCONameTblNode* found = Find(text)) {
        found->AddReference();
        return found;
    }
    cFCONameTblNode* node = Insert(text);
    const TSTRING folded = FoldCase(text);
    if (folded != text) {
        cFCONameTblNode* lower = Find(folded);
        if (!lower)
            lower = Insert(folded);
        lower->AddReference(); // the twin pointer's
        node->mLowerCase = lower;
    }
    node->AddReference();
    return node;
}

// The pointers are copied out first, because the table must not be walked while its nodes are
// being destroyed. Nodes that names still hold survive, but interning the same text afterwards
// makes a different node, which no longer matches the old one.
void cFCONameTbl::Clear()
{
    std::vector<cFCONameTblNode*> nodes;
    nodes.reserve(static_cast<size_t>(mImpl->table.GetEntryCount()));
    for (tStringHashTableIter<TSTRINGVIEW, cFCONameTblNode*> it(mImpl->table); !it.IsDone(); it.Next())
        nodes.push_back(it.GetValue());
    mImpl->table.Clear();
    for (cFCONameTblNode* node : nodes)
        node->Release();
}

// ---------------------------------------------------------------------------
// The shared component list

cFCOName_i::~cFCOName_i() { ClearList(); }

void cFCOName_i::ClearList()
{
    for (cFCONameTblNode* node : mNodes)
        node->Release();
    mNodes.clear();
}

// ---------------------------------------------------------------------------
// cFCOName

void cFCOName::TakeInfo(const iFCONameInfo* nameInfo)
{
    if (!nameInfo) {
        iKVFactory* factory = iKVFactory::GetInstance();
        if (!factory)
            throw eInternal(eInternal::tMessage{u"No genre is current for a name."});
        nameInfo = factory->GetNameInfo();
    }
    mDelimiter = nameInfo->GetDelimiter();
    mCaseSensitive = nameInfo->IsCaseSensitive();
}

// The list is made once the name rules are known, so a name that cannot be
// made (no genre is current) leaves nothing behind; the constructors that
// parse delegate to this one, so the list goes if parsing raises.
cFCOName::cFCOName(const iFCONameInfo* nameInfo) : mList(nullptr)
{
    TakeInfo(nameInfo);
    mList = new cFCOName_i;
}

cFCOName::cFCOName(const TSTRING& text, const iFCONameInfo* nameInfo) : cFCOName(nameInfo) { ParseString(text); }

cFCOName::cFCOName(const TCHAR* text, const iFCONameInfo* nameInfo) : cFCOName(nameInfo)
{
    ParseString(text ? TSTRINGVIEW(text) : TSTRINGVIEW());
}

cFCOName::cFCOName(const cFCOName& other)
    : iTypedSerializable(), mList(other.mList), mDelimiter(other.mDelimiter), mCaseSensitive(other.mCaseSensitive)
{
    mList->AddReference();
}

cFCOName::~cFCOName() { mList->Release(); }

cFCOName& cFCOName::operator=(const cFCOName& other)
{
    // Names that already share a list, or are the same object, need no reference change. The two
    // rules are copied regardless, since names sharing a list can differ in them.
    if (mList != other.mList) {
        other.mList->AddReference();
        mList->Release();
        mList = other.mList;
    }
    mDelimiter = other.mDelimiter;
    mCaseSensitive = other.mCaseSensitive;
    return *this;
}

cFCOName& cFCOName::operator=(const TSTRING& text)
{
    ParseString(text);
    return *this;
}

cFCOName& cFCOName::operator=(const TCHAR* text)
{
    ParseString(text ? TSTRINGVIEW(text) : TSTRINGVIEW());
    return *this;
}

void cFCOName::LetGoOfList()
{
    // The contents are about to be replaced, so a shared list is left to its other names without
    // being copied. The new list is allocated before the release, so a failed allocation leaves
    // the name as it was.
    if (mList->GetRefCount() > 1) {
        cFCOName_i* fresh = new cFCOName_i;
        mList->Release();
        mList = fresh;
    } else {
        mList->ClearList();
    }
}

void cFCOName::MakeListUnique()
{
    if (mList->GetRefCount() < 2)
        return;
    cFCOName_i* copy = new cFCOName_i;
    copy->mNodes = mList->mNodes;
    // Copying the vector copies bare pointers; each list releases its nodes when it goes, so the
    // copy needs references of its own.
    for (cFCONameTblNode* node : copy->mNodes)
        node->AddReference();
    mList->Release();
    mList = copy;
}

void cFCOName::ParseString(TSTRINGVIEW text)
{
    LetGoOfList();
    if (text.empty())
        return;

    struct cPiece {
        size_t start;
        size_t length;
    };
    std::vector<cPiece> pieces;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(mDelimiter, start);
        if (end == TSTRINGVIEW::npos) {
            pieces.push_back({start, text.size() - start});
            break;
        }
        pieces.push_back({start, end - start});
        start = end + 1;
    }
    if (text.back() == mDelimiter) {
        // The empty piece after a final delimiter goes, and so does an empty
        // piece just before it unless it is the root's.
        pieces.pop_back();
        if (!pieces.empty() && pieces.back().length == 0 && pieces.back().start != 0)
            pieces.pop_back();
    }

    cFCONameTbl& table = cFCONameTbl::GetInstance();
    // Room is reserved up front so that push_back cannot fail after Intern has handed over a
    // reference, which would then be lost.
    mList->mNodes.reserve(pieces.size());
    for (const cPiece& piece : pieces)
        mList->mNodes.push_back(table.Intern(text.substr(piece.start, piece.length)));
}

void cFCOName::Push(const TSTRING& component)
{
    MakeListUnique();
    // Intern returns a reference for its caller and the list takes it over; PushNode has to add
    // one itself.
    cFCONameTblNode* node = cFCONameTbl::GetInstance().Intern(component);
    mList->mNodes.push_back(node);
}

void cFCOName::PushNode(cFCONameTblNode* node)
{
    MakeListUnique();
    node->AddReference();
    mList->mNodes.push_back(node);
}

const TCHAR* cFCOName::Pop()
{
    if (mList->mNodes.empty())
        throw eInternal(u"fconame", __LINE__);
    // Separates the list before the removal, so that other names sharing it keep their last
    // component.
    MakeListUnique();
    cFCONameTblNode* node = mList->mNodes.back();
    mList->mNodes.pop_back();
    const TCHAR* text = node->GetString(); // the table keeps the node
    node->Release();
    return text;
}

void cFCOName::Clear()
{
    while (GetSize() > 0)
        Pop();
}

const TCHAR* cFCOName::GetShortName() const
{
    return mList->mNodes.empty() ? nullptr : mList->mNodes.back()->GetString();
}

TSTRING cFCOName::AsString() const
{
    const auto& nodes = mList->mNodes;
    TSTRING text;
    if (nodes.empty())
        return text;
    if (nodes.size() == 1) {
        text = nodes[0]->GetView();
        text += mDelimiter;
        return text;
    }
    size_t length = nodes.size() - 1;
    for (const cFCONameTblNode* node : nodes)
        length += node->GetView().size();
    text.reserve(length);
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (i)
            text += mDelimiter;
        text += nodes[i]->GetView();
    }
    return text;
}

namespace {
inline const cFCONameTblNode* Compared(const cFCONameTblNode* node, bool caseSensitive)
{
    return caseSensitive ? node : node->GetFoldedNode();
}
} // namespace

// Only the shared leading components are compared, then the lengths decide: C:\a\b against C:\a
// answers REL_BELOW, and C:\a against C:\b answers REL_UNRELATED. An empty name has nothing to
// mismatch, so it is above any name that has components. The delimiters play no part.
int cFCOName::GetRelationship(const cFCOName& other) const
{
    if (mList == other.mList)
        return REL_EQUAL;
    const bool caseSensitive = mCaseSensitive || other.mCaseSensitive;
    const auto& mine = mList->mNodes;
    const auto& theirs = other.mList->mNodes;
    const size_t common = mine.size() < theirs.size() ? mine.size() : theirs.size();
    for (size_t i = 0; i < common; ++i)
        if (Compared(mine[i], caseSensitive) != Compared(theirs[i], caseSensitive))
            return REL_UNRELATED;
    if (mine.size() == theirs.size())
        return REL_EQUAL;
    return mine.size() > theirs.size() ? REL_BELOW : REL_ABOVE;
}

bool cFCOName::operator<(const cFCOName& other) const
{
    if (mList == other.mList)
        return false;
    const bool caseSensitive = mCaseSensitive || other.mCaseSensitive;
    const auto& mine = mList->mNodes;
    const auto& theirs = other.mList->mNodes;
    const size_t common = mine.size() < theirs.size() ? mine.size() : theirs.size();
    for (size_t i = 0; i < common; ++i) {
        const cFCONameTblNode* a = Compared(mine[i], caseSensitive);
        const cFCONameTblNode* b = Compared(theirs[i], caseSensitive);
        // The first differing component decides by interning order, not alphabetically: if b was
        // interned before a, b sorts first. When no component differs, the shorter name comes
        // first.
        if (a != b)
            return a->GetSequence() < b->GetSequence();
    }
    return mine.size() < theirs.size();
}

int cFCOName::CompareInWalkOrder(const cFCOName& other) const
{
    if (mList == other.mList)
        return 0;
    const bool caseSensitive = mCaseSensitive || other.mCaseSensitive;
    const auto& mine = mList->mNodes;
    const auto& theirs = other.mList->mNodes;
    const size_t common = mine.size() < theirs.size() ? mine.size() : theirs.size();
    for (size_t i = 0; i < common; ++i)
        if (mine[i] != theirs[i])
            if (const int order = CompareSiblingNames(mine[i]->GetView(), theirs[i]->GetView(), caseSensitive))
                return order;
    return mine.size() == theirs.size() ? 0 : (mine.size() < theirs.size() ? -1 : 1);
}

void cFCOName::Read(iSerializer* serializer, int32_t version)
{
    if (version > GetSerialVersion())
        throw eSerializerVersionMismatch(u"FCO Name Read");
    TSTRING text;
    serializer->ReadStringUncached(text);
    int16_t delimiter = 0;
    int16_t caseSensitive = 0;
    serializer->ReadInt16(delimiter);
    serializer->ReadInt16(caseSensitive);
    // The text comes first in the record but can be split only once its delimiter is known: a/b is
    // two components with a slash and one with a backslash. The members are set after all three
    // reads, so a read that throws leaves the name unchanged.
    mDelimiter = static_cast<TCHAR>(delimiter);
    mCaseSensitive = caseSensitive != 0;
    ParseString(text);
}

void cFCOName::Write(iSerializer* serializer) const
{
    serializer->WriteString(AsString());
    serializer->WriteInt16(static_cast<int16_t>(mDelimiter));
    serializer->WriteInt16(mCaseSensitive ? 1 : 0);
}

void cFCOName::ClearNameTable() { cFCONameTbl::GetInstance().Clear(); }

// The position is not checked, so call this only while Done() is false.
const TCHAR* cFCONameIter::GetName() const { return mName.mList->mNodes[static_cast<size_t>(mPosition)]->GetString(); }
