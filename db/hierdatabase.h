// A tree of named entries in a block-record file.
//
// Every element of the tree is one record holding a serialised node: the
// root (always at (0, 0)), one array info per sibling array (the top level's
// at (0, 1) in a database made here) and one entry per named element. The
// entries of an array form a singly linked list in ascending name order, no
// two alike: the order of sibling names of fco/casefold.h, by code units when
// case-sensitive, else by the fixed case fold with names that fold alike
// (they differ in case only) then by code units, so the stored order means
// the same in every locale and an array without such names is in fold order. An entry may point to a child array and to a data record
// (opaque bytes). All navigation and editing goes through cHierDatabaseIter.
//
// Node records (big-endian; an address is int32 block then int32 index; a
// string is an int16 unit count and the UTF-16 units):
//   root        int32 1, top-level array address, int32 case flag (1 or 0),
//               string of exactly one unit: the delimiter       20 bytes
//   entry       int32 2, string name, child array address, data address,
//               next entry address                     30 + 2 x name length
//   array info  int32 4, parent array address (null at the top level),
//               first entry address (null when empty)            20 bytes
#pragma once

#include "core/stringtable.h"
#include "db/blockrecordfile.h"
#include "db/hierdberrors.h"
#include "platform/tchar.h"

class cArchive;

class cHierNode {
public:
    enum : int32_t { TYPE_MIN = 1, TYPE_ROOT = 1, TYPE_ENTRY = 2, TYPE_ARRAY_INFO = 4, TYPE_MAX = 4 };

    explicit cHierNode(int32_t type) : mType(type) {}
    virtual ~cHierNode() = default;

    // A nominal size: node 4, root 12, array info 20, entry 28 plus the
    // archive storage size of the name. The stored length is always that of
    // the serialised form (SerialSize).
    virtual int GetRecordSize() const { return 4; }
    virtual void Write(cArchive& archive) const;
    // Reads the type: outside 1..4 raises eArchiveFormat "Invalid type
    // encountered in cHierNode::Read".
    virtual void Read(cArchive& archive);
    // The exact length of the serialised form.
    virtual int SerialSize() const { return 4; }

    int32_t mType;

protected:
    // Reads the type and demands the node's own; another valid type raises
    // eArchiveFormat with the message given.
    void ReadType(cArchive& archive, const TCHAR* wrongKindMessage);
};

class cHierRoot : public cHierNode {
public:
    cHierRoot() : cHierNode(TYPE_ROOT) {}
    int GetRecordSize() const override { return 12; }
    void Write(cArchive& archive) const override;
    // A delimiter string not of exactly one unit raises eArchiveFormat; any
    // non-zero case flag reads as true.
    void Read(cArchive& archive) override;
    int SerialSize() const override { return 20; }

    cRecordAddr mChild;
    bool mbCaseSensitive = false;
    TCHAR mDelimitingChar = u'/';
};

class cHierEntry : public cHierNode {
public:
    cHierEntry() : cHierNode(TYPE_ENTRY) {}
    int GetRecordSize() const override;
    void Write(cArchive& archive) const override;
    void Read(cArchive& archive) override;
    int SerialSize() const override { return SerialSizeOf(mName); }
    static int SerialSizeOf(const TSTRING& name) { return 30 + 2 * static_cast<int>(name.size()); }

    TSTRING mName;
    cRecordAddr mChild;
    cRecordAddr mData;
    cRecordAddr mNext;
};

class cHierArrayInfo : public cHierNode {
public:
    cHierArrayInfo() : cHierNode(TYPE_ARRAY_INFO) {}
    int GetRecordSize() const override { return 20; }
    void Write(cArchive& archive) const override;
    void Read(cArchive& archive) override;
    int SerialSize() const override { return 20; }

    cRecordAddr mParent;
    cRecordAddr mArray; // the first entry
};

class cHierDatabase : public cBlockRecordFile {
public:
    // The values a new database stores; an existing one brings its own.
    cHierDatabase(bool caseSensitive, TCHAR delimiter);

    // Opens the record file, then writes the root and the empty top level
    // (new) or reads the root (existing); a bad root raises the node errors
    // and leaves the database closed.
    void OpenArchive(cBidirArchive* archive, int pageCount) override;
    void OpenFile(const TCHAR* name, int pageCount, bool truncate) override;

    cRecordAddr GetRootArrayAddr() const { return mRootArrayAddr; }
    bool IsCaseSensitive() const { return mbCaseSensitive; }
    TCHAR GetDelimitingChar() const { return mDelimitingChar; }

private:
    void SetUpRoot(bool isNew);

    cRecordAddr mRootArrayAddr;
    bool mbCaseSensitive;
    TCHAR mDelimitingChar;
};

// Node routines shared with the iterator.
//
// Adds the node as a new record; answers its address.
cRecordAddr util_AddObject(cHierDatabase& db, const cHierNode& node);
// Reads the record at the address into the node. A null address raises
// eHierDatabase "Attempt to access null address in util_ReadObject".
void util_ReadObject(cHierDatabase& db, cHierNode& node, cRecordAddr addr);
// Writes the node over its record in place. A null address raises
// eHierDatabase as above; a record whose length differs from the node's
// serialised length raises eArchiveFormat and is left as it was.
void util_RewriteObject(cHierDatabase& db, const cHierNode& node, cRecordAddr addr);

// The hierarchical database's package: it brings up the core package and
// registers nothing of its own.
class cHierDbPackage : public tPackage<cHierDbPackage> {
    friend class tPackage<cHierDbPackage>;

public:
    void LoadStrings() {}

private:
    cHierDbPackage();
};
