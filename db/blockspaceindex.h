// Which block of a record file has room for a record: the free space of
// every block, kept so that the first block with at least n bytes free is
// found in logarithmic time.
//
// A block whose header has not been read yet is entered as UNKNOWN, an upper
// bound: the search stops on it and the caller reads the header, enters the
// true figure and asks again. So the answer is the first block in block order
// with room, exactly as a scan from block 0 would give, and no header is read
// that such a scan would not have read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class cBlockSpaceIndex {
public:
    static constexpr int32_t UNKNOWN = 0x7FFFFFFF;

    // Empties the index.
    void Clear();
    // Grows the index to count blocks; the new ones are UNKNOWN.
    void Resize(int count);
    int GetCount() const { return mCount; }

    void Set(int block, int32_t space);
    int32_t Get(int block) const { return mTree[static_cast<size_t>(mLeaves + block)]; }
    // The first block whose figure is at least n, or -1.
    int FindFirst(int32_t n) const;

private:
    // A binary tree in an array: node i has children 2i and 2i + 1, the
    // leaves start at mLeaves; each node holds the largest figure below it.
    // Leaves past the count hold -1.
    std::vector<int32_t> mTree{-1, -1};
    int mLeaves = 1;
    int mCount = 0;
};
