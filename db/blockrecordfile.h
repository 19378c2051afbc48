// Variable-length records in the 4096-byte blocks of a block file.
//
// Each block holds one record array. Layout (every integer a big-endian
// int32):
//   0           space available: bytes still free for one more record
//   4           item count: index entries in use as slots, used or free
//   8 + 8i      end offset of entry i: distance from the end of the block to
//               the first byte of record i
//   12 + 8i     flag of entry i: 1 the slot holds a record, -1 it is free
//   8 + 8count  terminator: end offset -1, flag -1
//   the records, packed from the end: record 0 ends at byte 4095, each later
//   record lies below the one before.
// Record i is the bytes from 4096 - end(i) up to 4096 - end(i - 1), with
// end(-1) = 0. A free slot has length 0; the last entry is never free.
// Space available = 4070 - 8 x count - end(count - 1) (4070 - 8 x count for
// an empty array), 0 when that is negative or the count has reached 341: it
// leaves room for the header, the terminator and one more index entry.
//
// A record is addressed by (block, index); the address stays valid until the
// record is removed, whatever else is added to or removed from the block.
//
// Damage: every block is checked in full when its header is first read
// (block 0 at open). A damaged block, an address at or past the block count,
// an index that is not a used slot, or a block that reads short raise
// eArchiveFormat; no operation reads or writes outside a block's 4096 bytes.
#pragma once

#include "db/blockfile.h"
#include "db/blockspaceindex.h"

#include <cstdint>
#include <memory>
#include <vector>

// A record's address. Null is block -1 (only the block is tested).
struct cRecordAddr {
    int32_t mBlock = -1;
    int32_t mIndex = -1;

    bool IsNull() const { return mBlock == -1; }
    bool operator==(const cRecordAddr&) const = default;
};

// The record array of one block: a handle over the block's page and the few
// header figures the record file keeps for every block (four bytes a block,
// so a large database costs little memory beyond its page cache).
class cBlockRecordArray {
public:
    // A block's header figures as last read or written; space -1 while the
    // header has not been read.
    struct tState {
        int16_t mSpace = -1;
        int16_t mCount = 0;
    };

    static constexpr int BLOCK_SIZE = cBlockFile::BLOCK_SIZE;
    static constexpr int HEADER_SIZE = 8;
    static constexpr int ENTRY_SIZE = 8;
    static constexpr int MAX_COUNT = 341;
    // The space of an empty block, and so the largest record there is.
    static constexpr int MAX_SPACE = 4070;
    static constexpr int32_t FLAG_USED = 1;
    static constexpr int32_t FLAG_FREE = -1;

    // The array of the block, its figures kept at states[block]; index, when
    // given, learns its free space.
    cBlockRecordArray(cBlockFile* file, int block, std::vector<tState>* states, cBlockSpaceIndex* index = nullptr);

    // Formats the block: all zero, terminator at entry 0, count 0, space
    // 4070; the page is dirty and the array loaded.
    void InitNewBlock();
    // Reads space and count and checks the whole block (IsBlockSound);
    // a damaged block raises eArchiveFormat and stays unloaded.
    void LoadHeader();
    bool IsLoaded() const { return State().mSpace >= 0; }
    // Whether the block is sound; an unloaded array counts as sound without
    // a look. Archive errors count as unsound.
    bool IsValid();

    int GetSpaceAvailable();
    int GetItemCount();
    int GetBlockNumber() const { return mBlock; }

    // Adds the record in the first free slot (or a new one at the end) and
    // answers its index. The caller has made sure the space suffices.
    int AddItem(const void* data, int length, int32_t flag = FLAG_USED);
    // Removes a used slot; anything else raises eArchiveFormat.
    void RemoveItem(int index);
    // The record's bytes in the page, valid until the next block operation.
    // An index that is not a used slot raises eArchiveFormat.
    const uint8_t* GetItem(int index, int* length);
    // The same, writable; the page is marked dirty. The length must not
    // change.
    uint8_t* GetItemForWrite(int index, int* length);

    // The space formula for a count and the last end offset.
    static int32_t ComputeSpace(int32_t count, int32_t lastEnd);
    // Whether a block's bytes obey the layout: count 0 to 341, the stored
    // space equal to the formula, end offsets from 0 never decreasing, flags
    // 1 or -1, free slots empty, the last entry used, the terminator's end
    // offset -1 and the index (terminator included) ending before the data.
    static bool IsBlockSound(const uint8_t* block);

private:
    cBlockFile::cPage* Page();
    // The page, with the header loaded and checked first.
    cBlockFile::cPage* LoadedPage();
    const uint8_t* Item(cBlockFile::cPage* page, int index, int* length);
    void WriteHeader(cBlockFile::cPage* page);

    tState& State() const { return (*mStates)[static_cast<size_t>(mBlock)]; }
    int32_t Space() const { return State().mSpace; }
    int32_t Count() const { return State().mCount; }
    void SetCount(int32_t count) { State().mCount = static_cast<int16_t>(count); }

    cBlockFile* mFile;
    int32_t mBlock;
    std::vector<tState>* mStates;
    cBlockSpaceIndex* mIndex;
};

class cBlockRecordFile {
public:
    cBlockRecordFile();
    // Closes the file; a failure there is lost (callers that care Close).
    virtual ~cBlockRecordFile();
    cBlockRecordFile(const cBlockRecordFile&) = delete;
    cBlockRecordFile& operator=(const cBlockRecordFile&) = delete;

    // Opens the record file on the archive (owned from here on, also when the
    // open fails). An empty archive is a new file: every block is formatted.
    // A damaged block 0 raises eArchiveFormat "Bad file format for the Block
    // Record File" and leaves the file closed.
    virtual void OpenArchive(cBidirArchive* archive, int pageCount);
    // The same on a named file (emptied first when truncate is set; else it
    // must exist). New when the file is empty after opening.
    virtual void OpenFile(const TCHAR* name, int pageCount, bool truncate);
    // Flushes, closes the block file and drops the record arrays.
    virtual void Close();
    virtual void Flush();

    // Adds a record in the block the room search picks; answers its address.
    // A record longer than 4070 bytes raises eHierDbRecordTooLarge before
    // anything is touched.
    cRecordAddr AddItem(const void* data, int length);
    void RemoveItem(int block, int index);
    void RemoveItem(cRecordAddr addr) { RemoveItem(addr.mBlock, addr.mIndex); }
    // The record's bytes, valid until the next operation on the file.
    const uint8_t* GetItem(int block, int index, int* length);
    // The same, writable in place (same length); the page is marked dirty.
    uint8_t* GetItemForWrite(int block, int index, int* length);

    bool IsOpen() const { return mOpen; }
    int GetNumBlocks() const { return static_cast<int>(mStates.size()); }
    int GetLastAddedTo() const { return mLastAddedTo; }
    // Goes up by one with every change of any record (adds, removes, writable
    // fetches) and with every open; readers that cache what they read compare
    // it to know whether the file changed under them.
    uint64_t GetChangeCount() const { return mChangeCount; }
    // For inspection.
    cBlockFile& GetBlockFile() { return mBlockFile; }
    // The array of a block; it stays usable while the file is open and has
    // at least that many blocks.
    cBlockRecordArray GetArray(int block);

protected:
    // Drops the arrays and makes the file's; formats them when new; checks
    // block 0.
    void OpenRecordArrays(bool isNew);

private:
    // The block with room for length bytes, or -1: the last block added to
    // first, then the first block in block order. The space index finds
    // that block without a scan; headers are read only where a scan from
    // block 0 would read them.
    int FindRoom(int length);
    void Abandon();
    cBlockRecordArray Array(int block);
    int NewBlock();

    int32_t mLastAddedTo = -1;
    bool mOpen = false;
    cBlockFile mBlockFile;
    std::vector<cBlockRecordArray::tState> mStates;
    cBlockSpaceIndex mSpaceIndex;
    uint64_t mChangeCount = 0;
};
