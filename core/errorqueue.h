// The error queue: a bucket that keeps a copy of every error it handles, in
// order, and passes the error on. An integrity check stands it in front of
// the printing chain, so that its non-fatal errors are printed and kept.
#pragma once

#include "core/errorbucket.h"

#include <vector>

class cErrorQueue : public cErrorBucket {
public:
    // Destroys every entry.
    void Clear() { mList.clear(); }
    int GetNumErrors() const { return static_cast<int>(mList.size()); }

protected:
    // Appends an ePoly with the error's ID, flags and full message text
    // (GetMessageText, so a file name or serializer name is part of it).
    void Handle(const eError& error) override { mList.emplace_back(error); }

private:
    friend class cErrorQueueIter;
    std::vector<ePoly> mList;
};

// Walks a queue's entries in order. The queue must not change meanwhile.
class cErrorQueueIter {
public:
    explicit cErrorQueueIter(const cErrorQueue& queue) : mList(queue.mList) {}

    void Rewind() { mIndex = 0; }
    void Next() { ++mIndex; }
    // True behind the last entry.
    bool IsDone() const { return mIndex >= mList.size(); }
    const ePoly& GetError() const { return mList[mIndex]; }

private:
    const std::vector<ePoly>& mList;
    size_t mIndex = 0;
};
