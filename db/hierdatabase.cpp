/*
 * Turns the nodes of the name tree into records and back, and writes or reads the root when a
 * database opens. Each Write and Read pair handles the same fields in the same order, type first,
 * since a record carries no field names. Writes go through one scratch archive per thread, while
 * reads run straight over the record's bytes. SetUpRoot must run after the base class has opened
 * the file, and it supplies the top-level address from which iterators start.
 */
#include "db/hierdatabase.h"
#include "core/archive.h"
#include "core/corepackage.h"
#include "core/coreerrors.h"

#include <cstring>

namespace {

void WriteAddr(cArchive& archive, const cRecordAddr& addr)
{
    archive.WriteInt32(addr.mBlock);
    archive.WriteInt32(addr.mIndex);
}

void ReadAddr(cArchive& archive, cRecordAddr& addr)
{
    archive.ReadInt32(addr.mBlock);
    archive.ReadInt32(addr.mIndex);
}

// A name: past the conversion cache, which would keep every name of the
// database for the whole run.
void ReadName(cArchive& archive, TSTRING& name) { archive.ReadStringUncached(name); }

// The memory that nodes are serialised into before they become records.
cMemoryArchive& NodeScratch()
{
    // Rewound on each call, so a call overwrites what the last one left: use the buffer up before
    // the next call on the same thread. Writing starts at 0, so the position after a Write is the
    // node's length.
    static thread_local cMemoryArchive archive(cMemoryArchive::DEFAULT_MAX_SIZE);
    archive.Seek(0, cBidirArchive::BEGINNING);
    return archive;
}

eHierDatabase NullAddress(const TCHAR* operation)
{
    return eHierDatabase(TSTRING(u"Attempt to access null address in ") + operation);
}

} // namespace

// --- nodes -------------------------------------------------------------------

void cHierNode::Write(cArchive& archive) const { archive.WriteInt32(mType); }

void cHierNode::Read(cArchive& archive)
{
    // Read into a local, so an invalid type leaves mType as it was. Type 3 passes the range test
    // though no node class uses it; ReadType then rejects it.
    int32_t type = 0;
    archive.ReadInt32(type);
    if (type < TYPE_MIN || type > TYPE_MAX)
        throw eArchiveFormat(u"Invalid type encountered in cHierNode::Read");
    mType = type;
}

void cHierNode::ReadType(cArchive& archive, const TCHAR* wrongKindMessage)
{
    const int32_t wanted = mType;
    cHierNode::Read(archive);
    if (mType != wanted) {
        // The node keeps its own kind after a failure: an entry (2) that meets an array info
        // record (4) holds 4 for a moment, then 2 again before the throw.
        mType = wanted;
        throw eArchiveFormat(wrongKindMessage);
    }
}

void cHierRoot::Write(cArchive& archive) const
{
    cHierNode::Write(archive);
    WriteAddr(archive, mChild);
    archive.WriteInt32(mbCaseSensitive ? 1 : 0);
    archive.WriteString(TSTRING(1, mDelimitingChar));
}

void cHierRoot::Read(cArchive& archive)
{
    ReadType(archive, u"Invalid type encountered; expected ROOT node");
    ReadAddr(archive, mChild);
    int32_t caseSensitive = 0;
    archive.ReadInt32(caseSensitive);
    mbCaseSensitive = caseSensitive != 0;
    TSTRING delimiter;
    ReadName(archive, delimiter);
    // The child address and case flag are already overwritten here, so a root whose Read threw is
    // only partly filled. SetUpRoot therefore reads into a local and copies the values out
    // afterwards.
    if (delimiter.size() != 1)
        throw eArchiveFormat(u"Read of the root node failed; invalid delimiting character.");
    mDelimitingChar = delimiter[0];
}

int cHierEntry::GetRecordSize() const { return 28 + cArchive::GetStorageSize(mName); }

void cHierEntry::Write(cArchive& archive) const
{
    cHierNode::Write(archive);
    archive.WriteString(mName);
    WriteAddr(archive, mChild);
    WriteAddr(archive, mData);
    WriteAddr(archive, mNext);
}

void cHierEntry::Read(cArchive& archive)
{
    ReadType(archive, u"Invalid type encountered; expected ENTRY node");
    ReadName(archive, mName);
    ReadAddr(archive, mChild);
    ReadAddr(archive, mData);
    ReadAddr(archive, mNext);
}

void cHierArrayInfo::Write(cArchive& archive) const
{
    cHierNode::Write(archive);
    WriteAddr(archive, mParent);
    WriteAddr(archive, mArray);
}

void cHierArrayInfo::Read(cArchive& archive)
{
    ReadType(archive, u"Invalid type encountered; expected TYPE_ARRAY_INFO node");
    ReadAddr(archive, mParent);
    ReadAddr(archive, mArray);
}

// --- node routines -----------------------------------------------------------

cRecordAddr util_AddObject(cHierDatabase& db, const cHierNode& node)
{
    cMemoryArchive& scratch = NodeScratch();
    node.Write(scratch);
    return db.AddItem(scratch.GetBuffer(), static_cast<int>(scratch.GetPosition()));
}

void util_ReadObject(cHierDatabase& db, cHierNode& node, cRecordAddr addr)
{
    if (addr.IsNull())
        throw NullAddress(u"util_ReadObject");
    int length = 0;
    const uint8_t* bytes = db.GetItem(addr.mBlock, addr.mIndex, &length);
    cFixedMemArchive archive(const_cast<uint8_t*>(bytes), length);
    node.Read(archive);
}

void util_RewriteObject(cHierDatabase& db, const cHierNode& node, cRecordAddr addr)
{
    if (addr.IsNull())
        throw NullAddress(u"util_RewriteObject");
    cMemoryArchive& scratch = NodeScratch();
    node.Write(scratch);
    const int written = static_cast<int>(scratch.GetPosition());

    // The length is compared before write access is requested, so a mismatch leaves the record
    // untouched. Links have a fixed width and never change the length, but a name does: "ab" makes
    // an entry of 34 bytes, "abc" one of 36.
    int length = 0;
    db.GetItem(addr.mBlock, addr.mIndex, &length);
    if (length != written)
        throw eArchiveFormat(u"Invalid record encountered; its length does not match its node");
    uint8_t* bytes = db.GetItemForWrite(addr.mBlock, addr.mIndex, &length);
    std::memcpy(bytes, scratch.GetBuffer(), static_cast<size_t>(written));
}

// --- cHierDatabase -----------------------------------------------------------

cHierDatabase::cHierDatabase(bool caseSensitive, TCHAR delimiter)
    : mbCaseSensitive(caseSensitive), mDelimitingChar(delimiter)
{
}

void cHierDatabase::OpenArchive(cBidirArchive* archive, int pageCount)
{
    cBlockRecordFile::OpenArchive(archive, pageCount);
    SetUpRoot(GetBlockFile().WasEmpty());
}

void cHierDatabase::OpenFile(const TCHAR* name, int pageCount, bool truncate)
{
    cBlockRecordFile::OpenFile(name, pageCount, truncate);
    SetUpRoot(GetBlockFile().WasEmpty());
}

void cHierDatabase::SetUpRoot(bool isNew)
{
    try {
        if (isNew) {
            cHierRoot root;
            // The root is written before its array exists, so the address is given in advance: in
            // an empty file the root becomes (0, 0) and the next record (0, 1). Swapping the two
            // adds would make both addresses wrong.
            root.mChild = cRecordAddr{0, 1};
            root.mbCaseSensitive = mbCaseSensitive;
            root.mDelimitingChar = mDelimitingChar;
            util_AddObject(*this, root);
            mRootArrayAddr = util_AddObject(*this, cHierArrayInfo());
            return;
        }
        cHierRoot root;
        util_ReadObject(*this, root, cRecordAddr{0, 0});
        mRootArrayAddr = root.mChild;
        mbCaseSensitive = root.mbCaseSensitive;
        mDelimitingChar = root.mDelimitingChar;
    } catch (...) {
        // With the address null again, an attempt to load the top level raises an error instead of
        // reading through a stale address.
        mRootArrayAddr = cRecordAddr();
        try {
            Close();
        } catch (const eError&) {
            // The first failure is the one reported.
        }
        throw;
    }
}

cHierDbPackage::cHierDbPackage() { cFoundationPackage::GetInstance(); }
