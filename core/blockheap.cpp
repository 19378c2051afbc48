#include "core/blockheap.h"

namespace {
size_t SizeOrZero(int size) { return size > 0 ? static_cast<size_t>(size) : 0; }
} // namespace

cBlockHeap::cBlockHeap(int firstBlockSize, int blockSize, const TCHAR* name)
    : mFirstBlockSize(SizeOrZero(firstBlockSize)), mBlockSize(SizeOrZero(blockSize)), mName(name ? name : u"")
{
}

void* cBlockHeap::AllocateInNewBlock(int size)
{
    if (size < 0)
        return nullptr;
    const size_t rounded = RoundUp<size_t>(static_cast<size_t>(size), kAlignment);
    if (rounded >= mBlockSize) {
        // Too large for any later block: a block of its own, so the
        // current block keeps serving small chunks.
        mOwnBlocks.push_back({std::make_unique_for_overwrite<std::byte[]>(rounded), rounded});
        return mOwnBlocks.back().memory.get();
    }
    // The first block when the chunk fits in it, else one of the block size.
    const size_t blockSize = mBlocks.empty() && rounded < mFirstBlockSize ? mFirstBlockSize : mBlockSize;
    mBlocks.push_back({std::make_unique_for_overwrite<std::byte[]>(blockSize), blockSize});
    mCurrent = mBlocks.back().memory.get();
    mCurrentSize = mBlocks.back().size;
    mUsed = rounded;
    return mCurrent;
}

int64_t cBlockHeap::GetTotalUsage() const
{
    int64_t total = 0;
    for (size_t i = 0; i + 1 < mBlocks.size(); ++i)
        total += static_cast<int64_t>(mBlocks[i].size);
    total += static_cast<int64_t>(mUsed);
    for (const cBlock& block : mOwnBlocks)
        total += static_cast<int64_t>(block.size);
    return total;
}

void cBlockHeap::FreeAll()
{
    mBlocks.clear();
    mOwnBlocks.clear();
    mCurrent = nullptr;
    mCurrentSize = 0;
    mUsed = 0;
}
