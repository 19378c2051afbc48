// Object names: an ordered sequence of components, each interned once in the
// process-wide name table.
//
// A name holds references to interned nodes and shares its component list
// with the names copied from it until one of them changes (copy on write).
// Names compare by node identity, never by text: case-sensitively two
// components match when they are the same node, without regard to case when
// their lower-case twins (or the nodes themselves, when already lower case)
// are the same node. The lower-case twin comes from the case fold of
// fco/casefold.h, so the case rule does not depend on the locale.
//
// operator< orders by node identity (the order in which nodes were interned),
// which holds within one run only; nothing stored depends on it.
// CompareInWalkOrder orders by the text, as the database keeps siblings.
//
// Record (serial version 1): the AsString text (archive string), the
// delimiter (int16), the case flag (int16, 1 or 0).
#pragma once

#include "core/refcountobj.h"
#include "core/serializable.h"
#include "platform/tchar.h"

#include <cstdint>
#include <vector>

template <class T>
class tNoDestructor;

class iFCONameInfo;
class cFCONameIter;

// One interned component. Nodes live in the name table's block heap: their
// memory is never given back, and Destroy only runs the destructor. The text
// never changes.
class cFCONameTblNode : public cRefCountObj {
public:
    const TCHAR* GetString() const { return mText; }
    TSTRINGVIEW GetView() const { return TSTRINGVIEW(mText, mLength); }
    // The node of the folded text; null when the text folds to itself.
    cFCONameTblNode* GetLowerCaseNode() const { return mLowerCase; }
    // The node that case-insensitive comparison uses: the twin, or this.
    const cFCONameTblNode* GetFoldedNode() const { return mLowerCase ? mLowerCase : this; }
    // Position in the order of interning; fixes the identity order.
    uint64_t GetSequence() const { return mSequence; }

private:
    friend class cFCONameTbl;
    cFCONameTblNode(const TCHAR* text, size_t length, uint64_t sequence)
        : mText(text), mLength(length), mSequence(sequence) {}
    ~cFCONameTblNode() override;
    void Destroy() override;

    const TCHAR* mText;
    size_t mLength;
    uint64_t mSequence;
    cFCONameTblNode* mLowerCase = nullptr; // holds one reference
};

// The process-wide name table: every component text exactly once.
class cFCONameTbl {
public:
    static cFCONameTbl& GetInstance();

    // The node of the text, interned when new, with one new reference for the
    // caller.
    cFCONameTblNode* Intern(TSTRINGVIEW text);
    // Releases the table's reference to every node and empties the table.
    void Clear();
    int GetEntryCount() const;

private:
    friend class tNoDestructor<cFCONameTbl>;
    cFCONameTbl();
    ~cFCONameTbl();
    cFCONameTbl(const cFCONameTbl&) = delete;
    cFCONameTbl& operator=(const cFCONameTbl&) = delete;

    cFCONameTblNode* Find(TSTRINGVIEW text) const;
    cFCONameTblNode* Insert(TSTRINGVIEW text);

    struct cImpl;
    cImpl* mImpl;
};

// The component list that names share.
class cFCOName_i : public cRefCountObj {
public:
    cFCOName_i() = default;
    ~cFCOName_i() override;
    // Releases every node and empties the list.
    void ClearList();

    std::vector<cFCONameTblNode*> mNodes; // each holds one reference
};

class cFCOName : public iTypedSerializable {
    KV_DECLARE_TYPEDSERIALIZABLE(cFCOName)

public:
    // Relationships answered by GetRelationship.
    enum Relationship : int { REL_BELOW = 0, REL_ABOVE = 1, REL_EQUAL = 2, REL_UNRELATED = 3 };

    // Without name information the delimiter and the case rule come from the
    // current genre's factory; with no genre current they raise eInternal.
    explicit cFCOName(const iFCONameInfo* nameInfo = nullptr);
    explicit cFCOName(const TSTRING& text, const iFCONameInfo* nameInfo = nullptr);
    explicit cFCOName(const TCHAR* text, const iFCONameInfo* nameInfo = nullptr);
    cFCOName(const cFCOName& other);
    ~cFCOName() override;

    cFCOName& operator=(const cFCOName& other);
    // Replace the components by the parse of the text; delimiter and case
    // rule stay.
    cFCOName& operator=(const TSTRING& text);
    cFCOName& operator=(const TCHAR* text);

    // Interns the whole text (not split at the delimiter) and appends it.
    void Push(const TSTRING& component);
    // Appends a component already interned (the name takes a reference).
    void PushNode(cFCONameTblNode* node);
    // Removes the last component and returns its text, which stays valid
    // (the table keeps the node). The name must not be empty.
    const TCHAR* Pop();
    void Clear();

    int GetSize() const { return static_cast<int>(mList->mNodes.size()); }
    // The last component's text; null for an empty name.
    const TCHAR* GetShortName() const;
    // The components joined by the delimiter; a single component is
    // followed by the delimiter; the empty name gives the empty text.
    TSTRING AsString() const;

    // REL_BELOW when this name lies below the other, REL_ABOVE when above,
    // REL_EQUAL, or REL_UNRELATED. Case-sensitive when either name is.
    int GetRelationship(const cFCOName& other) const;
    bool operator<(const cFCOName& other) const;
    // Negative, 0 or positive: component by component in the order of
    // sibling names (CompareSiblingNames of fco/casefold.h), a name before
    // the names below it. The order of the database and the walk, the same
    // in every run; 0 only for the same components, so names that differ in
    // case only are told apart even where the case rule calls them equal.
    int CompareInWalkOrder(const cFCOName& other) const;

    TCHAR GetDelimiter() const { return mDelimiter; }
    void SetDelimiter(TCHAR delimiter) { mDelimiter = delimiter; }
    bool IsCaseSensitive() const { return mCaseSensitive; }
    void SetCaseSensitive(bool caseSensitive) { mCaseSensitive = caseSensitive; }

    // A stored version above 1 raises eSerializerVersionMismatch
    // "FCO Name Read".
    void Read(iSerializer* serializer, int32_t version = 0) override;
    void Write(iSerializer* serializer) const override;

    // Releases the table's references to every node; called once at
    // program shutdown.
    static void ClearNameTable();

private:
    friend class cFCONameIter;
    void ParseString(TSTRINGVIEW text);
    void TakeInfo(const iFCONameInfo* nameInfo);
    // Gives the name a list of its own before it changes one.
    void MakeListUnique();
    void LetGoOfList();

    cFCOName_i* mList;
    TCHAR mDelimiter = u'\\';
    bool mCaseSensitive = false;
};

// Walks a name's components. The name must outlive the iterator.
// Orders sets of names as a walk does (CompareInWalkOrder).
struct cFCONameWalkLess {
    bool operator()(const cFCOName& a, const cFCOName& b) const { return a.CompareInWalkOrder(b) < 0; }
};

class cFCONameIter {
public:
    explicit cFCONameIter(const cFCOName& name) : mName(name) {}

    void SeekBegin() { mPosition = 0; }
    bool Done() const { return mPosition >= mName.GetSize(); }
    void Next() { ++mPosition; }
    // The current component's text.
    const TCHAR* GetName() const;
    // The current component's interned node.
    const cFCONameTblNode* GetNode() const { return mName.mList->mNodes[mPosition]; }
    // Positions at component i; i must be below GetSize().
    void SeekTo(int i) { mPosition = i; }
    int Index() const { return mPosition; }

private:
    const cFCOName& mName;
    int mPosition = 0;
};
