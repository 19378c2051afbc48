/*
 * Buffers bytes in a linked list of equal chunks, filled at the tail and emptied at the head. A
 * new chunk is added only when the tail is full, so each chunk before the tail is full. Take is
 * the one place that removes bytes: Get and TransferTo2 go through it, while Peek and CopyRangeTo2
 * leave the queue as it is. There is at least one chunk from construction until destruction, so
 * mHead and mTail need no null test.
 */
#include "crypto/bytequeue.h"

#include <cryptopp/misc.h>

#include <algorithm>
#include <cstring>

// A chunk size of zero or less falls back to 1024.
cByteQueue::cByteQueue(int chunkSize) : mChunkSize(chunkSize > 0 ? static_cast<size_t>(chunkSize) : 1024)
{
    mHead = mTail = NewChunk();
}

cByteQueue::~cByteQueue()
{
    while (mHead) {
        tChunk* next = mHead->next;
        FreeChunk(mHead);
        mHead = next;
    }
}

cByteQueue::tChunk* cByteQueue::NewChunk()
{
    auto* chunk = new tChunk;
    chunk->data = new uint8_t[mChunkSize];
    return chunk;
}

void cByteQueue::FreeChunk(tChunk* chunk)
{
    CryptoPP::SecureWipeBuffer(chunk->data, mChunkSize);
    delete[] chunk->data;
    delete chunk;
}

size_t cByteQueue::Put2(const CryptoPP::byte* data, size_t length, int messageEnd, bool)
{
    if (!mEnded) {
        mSize += length;
        while (length > 0) {
            if (mTail->written == mChunkSize) {
                mTail->next = NewChunk();
                mTail = mTail->next;
            }
            size_t n = std::min(length, mChunkSize - mTail->written);
            std::memcpy(mTail->data + mTail->written, data, n);
            mTail->written += n;
            data += n;
            length -= n;
        }
    }
    // The end is marked after the bytes are stored, so data arriving in the same call as the mark
    // still counts.
    if (messageEnd)
        mEnded = true;
    // Zero tells the library that no bytes were left unprocessed; the queue grows and so does not
    // block.
    return 0;
}

void cByteQueue::DropReadChunks()
{
    while (mHead != mTail && mHead->read == mChunkSize) {
        tChunk* next = mHead->next;
        FreeChunk(mHead);
        mHead = next;
    }
    if (mHead == mTail && mHead->read == mHead->written) {
        // Empty: the one chunk is used again from its start.
        CryptoPP::SecureWipeBuffer(mHead->data, mHead->written);
        mHead->read = mHead->written = 0;
    }
}

size_t cByteQueue::Take(void* dest, size_t count)
{
    auto* out = static_cast<uint8_t*>(dest);
    size_t taken = 0;
    // With 1024-byte chunks holding 2500 bytes (1024, 1024, 452), taking 1500 reads 1024 and then
    // 476. The first chunk is then freed and 1000 bytes remain.
    for (tChunk* chunk = mHead; chunk && taken < count; chunk = chunk->next) {
        size_t n = std::min(count - taken, chunk->written - chunk->read);
        if (out)
            std::memcpy(out + taken, chunk->data + chunk->read, n);
        chunk->read += n;
        taken += n;
    }
    mSize -= taken;
    DropReadChunks();
    return taken;
}

size_t cByteQueue::Get(CryptoPP::byte& outByte) { return Take(&outByte, 1); }

size_t cByteQueue::Peek(CryptoPP::byte& outByte) const { return Peek(&outByte, 1); }

size_t cByteQueue::Peek(CryptoPP::byte* outString, size_t peekMax) const
{
    size_t copied = 0;
    for (const tChunk* chunk = mHead; chunk && copied < peekMax; chunk = chunk->next) {
        size_t n = std::min(peekMax - copied, chunk->written - chunk->read);
        std::memcpy(outString + copied, chunk->data + chunk->read, n);
        copied += n;
    }
    return copied;
}

size_t cByteQueue::TransferTo2(CryptoPP::BufferedTransformation& target, CryptoPP::lword& byteCount,
                               const std::string& channel, bool blocking)
{
    CryptoPP::lword moved = 0;
    while (moved < byteCount && mSize > 0) {
        // While mSize is above zero the head has unread bytes, because DropReadChunks removes
        // used-up heads after each Take; so n is not zero and the loop moves on.
        tChunk* chunk = mHead;
        size_t n = static_cast<size_t>(std::min<CryptoPP::lword>(byteCount - moved, chunk->written - chunk->read));
        size_t blocked = target.ChannelPut2(channel, chunk->data + chunk->read, n, 0, blocking);
        if (blocked) {
            byteCount = moved;
            return blocked;
        }
        // Bytes leave the queue only once the target has accepted them; a blocked piece stays at
        // the front for the next try.
        Take(nullptr, n);
        moved += n;
    }
    byteCount = moved;
    return 0;
}

size_t cByteQueue::CopyRangeTo2(CryptoPP::BufferedTransformation& target, CryptoPP::lword& begin,
                                CryptoPP::lword end, const std::string& channel, bool blocking) const
{
    CryptoPP::lword skipped = 0;
    for (const tChunk* chunk = mHead; chunk && begin < end; chunk = chunk->next) {
        size_t available = chunk->written - chunk->read;
        // Offsets count from the first unread byte. With 548 and 452 bytes unread, the range 600
        // to 700 skips the first chunk and copies 100 bytes from offset 52 of the second.
        if (skipped + available <= begin) {
            skipped += available;
            continue;
        }
        size_t from = static_cast<size_t>(begin - skipped);
        size_t n = static_cast<size_t>(std::min<CryptoPP::lword>(available - from, end - begin));
        size_t blocked = target.ChannelPut2(channel, chunk->data + chunk->read + from, n, 0, blocking);
        if (blocked)
            return blocked;
        // begin is the caller's variable and moves with each copied piece, so after a block it
        // names the first byte not yet copied.
        begin += n;
        skipped += available;
    }
    return 0;
}
