/*
 * Stores variable-length records in the blocks of a block file and keeps the layout inside each
 * block intact through adds and removes. A cBlockRecordArray is a light handle: its page comes
 * from the block file, its count and space from the state vector owned by cBlockRecordFile, so two
 * handles on the same block agree. The record file picks a block by the last one added to and the
 * space index, then lets the array edit the page. Formatting, adding and removing end in
 * WriteHeader, which brings page, state and index back into step. State and index need an entry
 * for a block before an array on it is used.
 */
#include "db/blockrecordfile.h"
#include "core/archive.h"
#include "core/coreerrors.h"
#include "db/hierdberrors.h"
#include "platform/format.h"

#include <cstring>

namespace {

int32_t Get32(const uint8_t* p)
{
    return static_cast<int32_t>((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]});
}

void Put32(uint8_t* p, int32_t value)
{
    const uint32_t v = static_cast<uint32_t>(value);
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

constexpr int kBlockSize = cBlockRecordArray::BLOCK_SIZE;

// Offsets of the index fields.
constexpr int EndAt(int i) { return cBlockRecordArray::HEADER_SIZE + cBlockRecordArray::ENTRY_SIZE * i; }
constexpr int FlagAt(int i) { return EndAt(i) + 4; }

// Index -1 answers 0, so record 0 needs no special case when its length or start is taken from the
// entry before it.
int32_t End(const uint8_t* block, int i) { return i < 0 ? 0 : Get32(block + EndAt(i)); }
int32_t Flag(const uint8_t* block, int i) { return Get32(block + FlagAt(i)); }

void PutTerminator(uint8_t* block, int count)
{
    Put32(block + EndAt(count), -1);
    Put32(block + FlagAt(count), -1);
}

const TCHAR* const kBadFormat = u"Bad file format for the Block Record File";

eArchiveFormat Damaged(const TSTRING& detail) { return eArchiveFormat(TSTRING(kBadFormat) + u": " + detail); }

eArchiveFormat NoRecord(int block, int index)
{
    return Damaged(Sprintf(u"no record at block %d, index %d", block, index));
}

} // namespace

// --- cBlockRecordArray -------------------------------------------------------

cBlockRecordArray::cBlockRecordArray(cBlockFile* file, int block, std::vector<tState>* states, cBlockSpaceIndex* index)
    : mFile(file), mBlock(block), mStates(states), mIndex(index)
{
}

// With two entries ending at 150 the answer is 4070 - 16 - 150 = 3904. A single record of 4070
// bytes would give -8 and is answered as 0. lastEnd is ignored for an empty array.
int32_t cBlockRecordArray::ComputeSpace(int32_t count, int32_t lastEnd)
{
    if (count >= MAX_COUNT)
        return 0;
    const int64_t space = int64_t{MAX_SPACE} - int64_t{ENTRY_SIZE} * count - (count > 0 ? lastEnd : 0);
    return space < 0 ? 0 : static_cast<int32_t>(space);
}

bool cBlockRecordArray::IsBlockSound(const uint8_t* block)
{
    const int32_t space = Get32(block);
    const int32_t count = Get32(block + 4);
    // The count bounds which entries are read below, so it is checked first: with at most 341 the
    // terminator starts at byte 2736 or lower, inside the block.
    if (count < 0 || count > MAX_COUNT)
        return false;
    int32_t previous = 0;
    for (int i = 0; i < count; ++i) {
        const int32_t end = End(block, i);
        const int32_t flag = Flag(block, i);
        if (end < previous || (flag != FLAG_USED && flag != FLAG_FREE))
            return false;
        // A free slot must repeat the end offset before it, as AddItem opens its gap there without
        // any old bytes to drop. A free last entry is refused because RemoveItem trims such
        // entries away.
        if (flag == FLAG_FREE && (end != previous || i == count - 1))
            return false;
        previous = end;
    }
    if (End(block, count) != -1)
        return false;
    // The index with its terminator ends before the data starts.
    if (int64_t{EndAt(count)} + ENTRY_SIZE > int64_t{kBlockSize} - previous)
        return false;
    return space == ComputeSpace(count, previous);
}

cBlockFile::cPage* cBlockRecordArray::Page() { return mFile->GetBlock(mBlock); }

// Derives the space from the count in the state and the last end offset in the page, so callers
// bring both up to date before calling.
void cBlockRecordArray::WriteHeader(cBlockFile::cPage* page)
{
    const int32_t space = ComputeSpace(Count(), End(page->data, Count() - 1));
    State().mSpace = static_cast<int16_t>(space);
    Put32(page->data, space);
    Put32(page->data + 4, Count());
    page->SetDirty();
    if (mIndex)
        mIndex->Set(mBlock, space);
}

void cBlockRecordArray::InitNewBlock()
{
    cBlockFile::cPage* page = Page();
    std::memset(page->data, 0, kBlockSize);
    SetCount(0);
    PutTerminator(page->data, 0);
    WriteHeader(page);
}

void cBlockRecordArray::LoadHeader()
{
    cBlockFile::cPage* page = Page();
    // The check comes before the state is touched; on a throw the space stays -1 and the next
    // access checks the block again.
    if (!IsBlockSound(page->data))
        throw Damaged(Sprintf(u"block %d is damaged", mBlock));
    // A sound block's figures fit: space at most 4070, count at most 341.
    const int32_t space = Get32(page->data);
    SetCount(Get32(page->data + 4));
    State().mSpace = static_cast<int16_t>(space);
    if (mIndex)
        mIndex->Set(mBlock, space);
}

bool cBlockRecordArray::IsValid()
{
    if (!IsLoaded())
        return true;
    try {
        return IsBlockSound(Page()->data);
    } catch (const eArchive&) {
        return false;
    }
}

cBlockFile::cPage* cBlockRecordArray::LoadedPage()
{
    if (!IsLoaded())
        LoadHeader();
    return Page();
}

int cBlockRecordArray::GetSpaceAvailable()
{
    if (!IsLoaded())
        LoadHeader();
    return Space();
}

int cBlockRecordArray::GetItemCount()
{
    if (!IsLoaded())
        LoadHeader();
    return Count();
}

// Reusing the first free slot leaves the indexes of the other records, and so their addresses,
// unchanged; only their bytes and end offsets shift. The data must not lie in this page, as moving
// records could overwrite it before it is copied in; cBlockRecordFile::AddItem copies such data
// beforehand.
int cBlockRecordArray::AddItem(const void* data, int length, int32_t flag)
{
    cBlockFile::cPage* page = LoadedPage();
    // The length may use up the space exactly, since that figure already sets aside the index
    // entry a new slot needs.
    if (length < 0 || length > Space())
        throw eInternal(u"blockrecordfile", __LINE__);
    uint8_t* block = page->data;

    const int count = Count();
    int slot = 0;
    while (slot < count && Flag(block, slot) != FLAG_FREE)
        ++slot;

    const int32_t before = End(block, slot - 1);
    if (slot == count) {
        Put32(block + EndAt(slot), before + length);
        Put32(block + FlagAt(slot), flag);
        SetCount(count + 1);
        PutTerminator(block, count + 1);
    } else {
        // The records after the slot move towards the front to open a gap.
        const int32_t last = End(block, count - 1);
        // With ends 100, 100 (free), 150 and 30 bytes for slot 1, the 50 bytes at 3946 move down
        // to 3916, the ends become 100, 130, 180 and the new record starts at 3966. Source and
        // target can overlap, hence memmove.
        std::memmove(block + kBlockSize - last - length, block + kBlockSize - last, static_cast<size_t>(last - before));
        for (int i = slot + 1; i < count; ++i)
            Put32(block + EndAt(i), End(block, i) + length);
        Put32(block + EndAt(slot), before + length);
        Put32(block + FlagAt(slot), flag);
    }
    if (length > 0)
        std::memcpy(block + kBlockSize - before - length, data, static_cast<size_t>(length));
    WriteHeader(page);
    return slot;
}

const uint8_t* cBlockRecordArray::Item(cBlockFile::cPage* page, int index, int* length)
{
    if (index < 0 || index >= Count() || Flag(page->data, index) != FLAG_USED)
        throw NoRecord(mBlock, index);
    const int32_t end = End(page->data, index);
    if (length)
        *length = end - End(page->data, index - 1);
    return page->data + kBlockSize - end;
}

void cBlockRecordArray::RemoveItem(int index)
{
    cBlockFile::cPage* page = LoadedPage();
    int length = 0;
    Item(page, index, &length);
    uint8_t* block = page->data;

    const int count = Count();
    if (index == count - 1) {
        // Free slots directly before the last entry go with it; the data
        // stays where it is and the space figure takes it back.
        int left = index;
        // If the flags are used, free, free, used and index 3 goes, left ends at 1: three entries
        // vanish at once and the last entry is again a used one. If no used entry remains, the
        // count drops to 0.
        while (left > 0 && Flag(block, left - 1) == FLAG_FREE)
            --left;
        SetCount(left);
        PutTerminator(block, left);
    } else {
        // The records after it move towards the end over the removed one.
        const int32_t last = End(block, count - 1);
        const int32_t end = End(block, index);
        // Reverses the shift of AddItem: with ends 100, 130, 180 and index 1 removed, 50 bytes
        // move from 3916 up to 3946 and the ends become 100, 100, 150. The slot stays in the index
        // as free, so later records keep their addresses.
        std::memmove(block + kBlockSize - last + length, block + kBlockSize - last, static_cast<size_t>(last - end));
        Put32(block + EndAt(index), End(block, index - 1));
        Put32(block + FlagAt(index), FLAG_FREE);
        for (int i = index + 1; i < count; ++i)
            Put32(block + EndAt(i), End(block, i) - length);
    }
    WriteHeader(page);
}

const uint8_t* cBlockRecordArray::GetItem(int index, int* length) { return Item(LoadedPage(), index, length); }

uint8_t* cBlockRecordArray::GetItemForWrite(int index, int* length)
{
    cBlockFile::cPage* page = LoadedPage();
    const uint8_t* item = Item(page, index, length);
    page->SetDirty();
    return page->data + (item - page->data);
}

// --- cBlockRecordFile --------------------------------------------------------

cBlockRecordFile::cBlockRecordFile() = default;

cBlockRecordFile::~cBlockRecordFile()
{
    try {
        Close();
    } catch (const eError&) {
        // A destructor cannot report; callers that care call Close.
    }
}

void cBlockRecordFile::OpenArchive(cBidirArchive* archive, int pageCount)
{
    Close();
    mBlockFile.Open(archive, pageCount);
    OpenRecordArrays(mBlockFile.WasEmpty());
}

void cBlockRecordFile::OpenFile(const TCHAR* name, int pageCount, bool truncate)
{
    Close();
    mBlockFile.OpenFile(name, pageCount, truncate);
    OpenRecordArrays(mBlockFile.WasEmpty());
}

void cBlockRecordFile::OpenRecordArrays(bool isNew)
{
    ++mChangeCount;
    mStates.clear();
    mSpaceIndex.Clear();
    try {
        const int count = mBlockFile.GetNumBlocks();
        // Index and states get their entries first, since InitNewBlock and GetSpaceAvailable write
        // through to both.
        mSpaceIndex.Resize(count);
        mStates.assign(static_cast<size_t>(count), cBlockRecordArray::tState{});
        if (isNew)
            for (int i = 0; i < count; ++i)
                Array(i).InitNewBlock();
        bool valid = count > 0;
        if (valid) {
            try {
                Array(0).GetSpaceAvailable();
            } catch (const eArchive&) {
                valid = false;
            }
        }
        if (!valid)
            throw eArchiveFormat(kBadFormat);
    } catch (...) {
        Abandon();
        throw;
    }
    mLastAddedTo = 0;
    mOpen = true;
}

void cBlockRecordFile::Abandon()
{
    mStates.clear();
    mStates.shrink_to_fit();
    mSpaceIndex.Clear();
    mOpen = false;
    try {
        mBlockFile.Close();
    } catch (const eError&) {
        // The open failed already; that failure is the one reported.
    }
}

void cBlockRecordFile::Close()
{
    if (!mBlockFile.IsOpen()) {
        mOpen = false;
        return;
    }
    ++mChangeCount;
    // Marked closed and emptied before the block file closes, so a failed write leaves this object
    // closed as well.
    mOpen = false;
    mStates.clear();
    mStates.shrink_to_fit();
    mSpaceIndex.Clear();
    mBlockFile.Close();
}

void cBlockRecordFile::Flush()
{
    if (mBlockFile.IsOpen())
        mBlockFile.Flush();
}

// Makes the handle without the checks of GetArray, as OpenRecordArrays needs arrays while mOpen is
// still false. Callers pass a block below the state count.
cBlockRecordArray cBlockRecordFile::Array(int block) { return cBlockRecordArray(&mBlockFile, block, &mStates, &mSpaceIndex); }

cBlockRecordArray cBlockRecordFile::GetArray(int block)
{
    if (!mOpen)
        throw eInternal(eInternal::tMessage{u"The Block Record File is not open"});
    if (block < 0 || block >= GetNumBlocks())
        throw Damaged(Sprintf(u"block %d is past the end of the file (%d blocks)", block, GetNumBlocks()));
    return Array(block);
}

int cBlockRecordFile::NewBlock()
{
    // The number of the new block is taken from the states, which have not grown yet: with 3
    // blocks the appended one is block 3. A failure in CreateBlock leaves states and index as they
    // were.
    mBlockFile.CreateBlock();
    const int block = GetNumBlocks();
    mSpaceIndex.Resize(block + 1);
    mStates.emplace_back();
    Array(block).InitNewBlock();
    return block;
}

int cBlockRecordFile::FindRoom(int length)
{
    // An empty record still takes an index entry: a block whose space is 0
    // may have no entry left to give.
    if (length == 0)
        length = 1;
    if (mLastAddedTo >= 0 && mLastAddedTo < GetNumBlocks() && GetArray(mLastAddedTo).GetSpaceAvailable() >= length)
        return mLastAddedTo;
    // Each round either returns or turns one UNKNOWN entry into a true figure, so the loop ends
    // after at most one header read per block. A damaged block met on the way raises
    // eArchiveFormat from LoadHeader.
    for (;;) {
        const int block = mSpaceIndex.FindFirst(length);
        if (block < 0)
            return -1;
        cBlockRecordArray array = Array(block);
        if (array.IsLoaded())
            return block;
        array.LoadHeader(); // enters the block's true figure
    }
}

cRecordAddr cBlockRecordFile::AddItem(const void* data, int length)
{
    if (!mOpen)
        throw eInternal(eInternal::tMessage{u"The Block Record File is not open"});
    if (length < 0)
        throw eInternal(u"blockrecordfile", __LINE__);
    if (length > cBlockRecordArray::MAX_SPACE)
        throw eHierDbRecordTooLarge(Sprintf(u"A record of %d bytes is larger than a database block holds (%d bytes)",
                                            length, cBlockRecordArray::MAX_SPACE));

    // The room search may page out the block that the data lies in; such
    // data is copied first.
    uint8_t copy[cBlockRecordArray::MAX_SPACE];
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (const cBlockFile::cPage& page : mBlockFile.GetPages())
        if (bytes >= page.data && bytes < page.data + cBlockFile::BLOCK_SIZE) {
            std::memcpy(copy, bytes, static_cast<size_t>(length));
            bytes = copy;
            break;
        }

    int block = FindRoom(length);
    if (block < 0)
        block = NewBlock();
    // Counted before the page is changed, so a reader's cache is outdated even if the add fails
    // part way.
    ++mChangeCount;
    const int index = Array(block).AddItem(bytes, length);
    mLastAddedTo = block;
    return cRecordAddr{block, index};
}

void cBlockRecordFile::RemoveItem(int block, int index)
{
    cBlockRecordArray array = GetArray(block);
    ++mChangeCount;
    array.RemoveItem(index);
}

const uint8_t* cBlockRecordFile::GetItem(int block, int index, int* length)
{
    return GetArray(block).GetItem(index, length);
}

uint8_t* cBlockRecordFile::GetItemForWrite(int block, int index, int* length)
{
    cBlockRecordArray array = GetArray(block);
    // The caller writes through the pointer after this returns, so the change is counted in
    // advance.
    ++mChangeCount;
    return array.GetItemForWrite(index, length);
}
