// A heap of many small chunks that live as long as the heap.
//
// Chunks are cut from large blocks with a bump pointer: no per-chunk header,
// no free list, and a system allocation only once per block. No chunk is ever
// freed on its own; all memory goes back at FreeAll or destruction. The
// object-name table keeps every interned component's text and node in one
// (4096-byte blocks).
//
// Every chunk is a multiple of 8 bytes (a request of 0 takes 8) and 8-byte
// aligned. A chunk is cut from the current block while it fits below the
// block's last byte; otherwise a new block of the block size becomes current.
// A request too large for a new block gets a block of its own, which leaves
// the current block as it was.
//
// One thread per heap.
#pragma once

#include "platform/tchar.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// value rounded up to a multiple of alignment (a power of two); 0 gives the
// alignment itself. value + alignment must not overflow T.
template <class T>
constexpr T RoundUp(T value, T alignment)
{
    return value == 0 ? alignment : (value + alignment - 1) & ~(alignment - 1);
}

class cBlockHeap {
public:
    // No block is allocated until the first request. The name is kept with
    // the heap; nothing prints it.
    cBlockHeap(int firstBlockSize, int blockSize, const TCHAR* name);
    ~cBlockHeap() = default;
    cBlockHeap(const cBlockHeap&) = delete;
    cBlockHeap& operator=(const cBlockHeap&) = delete;

    // A chunk of at least size bytes, valid until FreeAll or destruction;
    // null only for a negative size. Raises std::bad_alloc when the system
    // has no memory for a block.
    void* Allocate(int size)
    {
        if (size >= 0) {
            const size_t rounded = RoundUp<size_t>(static_cast<size_t>(size), kAlignment);
            if (rounded + mUsed < mCurrentSize) {
                void* chunk = mCurrent + mUsed;
                mUsed += rounded;
                return chunk;
            }
        }
        return AllocateInNewBlock(size);
    }

    // Every block but the current one in full, the used part of the current
    // block, and every block of its own; 0 with no block.
    int64_t GetTotalUsage() const;
    // Frees every block; later requests start a first block again.
    void FreeAll();
    const TSTRING& GetName() const { return mName; }

private:
    static constexpr size_t kAlignment = 8;
    struct cBlock {
        std::unique_ptr<std::byte[]> memory;
        size_t size;
    };

    void* AllocateInNewBlock(int size);

    size_t mFirstBlockSize;
    size_t mBlockSize;
    TSTRING mName;
    std::vector<cBlock> mBlocks; // in order of allocation; the last is current
    std::vector<cBlock> mOwnBlocks; // one per request too large for a block
    std::byte* mCurrent = nullptr;
    size_t mCurrentSize = 0;
    size_t mUsed = 0; // bytes handed out from the current block
};
