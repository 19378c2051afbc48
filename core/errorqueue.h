// The error queue: a bucket that keeps a copy of every error it handles, in
// order, and passes the error on. An integrity check stands it in front of
// the printing chain, so that its non-fatal errors are printed and kept.
//
// Stored form (the body of its record; integers big-endian, strings in the
// archive format):
//   int32 count, then per entry in queue order:
//   int32 error ID, string message, int32 flags
#pragma once

#include "core/errorbucket.h"
#include "core/serializable.h"

#include <vector>

class cErrorQueue : public cErrorBucket, public iTypedSerializable {
    KV_DECLARE_TYPEDSERIALIZABLE(cErrorQueue)
public:
    // Destroys every entry.
    void Clear() { mList.clear(); }
    int GetNumErrors() const { return static_cast<int>(mList.size()); }

    // Replaces the content with the stored entries. A stored version above 1
    // raises eSerializerVersionMismatch "ErrorQueue Read" and leaves the queue
    // as it was; after an archive error the queue holds the entries read
    // before it.
    void Read(iSerializer* serializer, int32_t version = 0) override;
    void Write(iSerializer* serializer) const override;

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
