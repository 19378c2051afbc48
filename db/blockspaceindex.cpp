/*
 * Keeps the free-space figures in a tree of maxima stored in a vector. Set changes a leaf and
 * climbs towards the root, while FindFirst descends from the root to a leaf. Resize doubles the
 * leaf level when it is full, which moves the leaves and so rebuilds the inner nodes.
 */
#include "db/blockspaceindex.h"

#include <algorithm>

void cBlockSpaceIndex::Clear()
{
    mTree.assign(2, -1);
    mLeaves = 1;
    mCount = 0;
}

void cBlockSpaceIndex::Resize(int count)
{
    if (count <= mCount)
        return;
    if (count > mLeaves) {
        int leaves = mLeaves;
        while (leaves < count)
            leaves *= 2;
        std::vector<int32_t> tree(static_cast<size_t>(2 * leaves), -1);
        std::copy(mTree.begin() + mLeaves, mTree.begin() + mLeaves + mCount, tree.begin() + leaves);
        mTree.swap(tree);
        mLeaves = leaves;
        for (int i = mCount; i < count; ++i)
            mTree[static_cast<size_t>(mLeaves + i)] = UNKNOWN;
        mCount = count;
        for (int i = mLeaves - 1; i >= 1; --i)
            mTree[static_cast<size_t>(i)] = std::max(mTree[static_cast<size_t>(2 * i)], mTree[static_cast<size_t>(2 * i + 1)]);
        return;
    }
    for (int i = mCount; i < count; ++i) {
        mCount = i + 1;
        Set(i, UNKNOWN);
    }
}

void cBlockSpaceIndex::Set(int block, int32_t space)
{
    size_t node = static_cast<size_t>(mLeaves + block);
    if (mTree[node] == space)
        return;
    mTree[node] = space;
    // Once a parent already holds the larger child, the nodes above it are right too and the climb
    // can stop.
    for (node /= 2; node >= 1; node /= 2) {
        const int32_t larger = std::max(mTree[2 * node], mTree[2 * node + 1]);
        if (mTree[node] == larger)
            break;
        mTree[node] = larger;
    }
}

int cBlockSpaceIndex::FindFirst(int32_t n) const
{
    if (mCount == 0 || mTree[1] < n)
        return -1;
    size_t node = 1;
    // Trying the left child first yields the lowest block: with figures 10, 50, 80, 60 and n = 40
    // the walk goes left, then right, to block 1.
    while (node < static_cast<size_t>(mLeaves))
        node = mTree[2 * node] >= n ? 2 * node : 2 * node + 1;
    return static_cast<int>(node) - mLeaves;
}
