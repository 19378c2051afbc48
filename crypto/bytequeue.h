// A queue of bytes in a list of fixed-size chunks: the end of the reading
// chain of a crypto archive, where the inflater puts its output and the
// archive takes it out in the amounts its reader asks for.
//
// The queue holds one message. Put2 with its message-end flag marks the end;
// bytes put after the end are dropped (the fill behind a compressed stream,
// which the inflater passes through). Every chunk is overwritten with zeros
// before its memory is given back.
#pragma once

#include <cryptopp/cryptlib.h>

#include <cstddef>
#include <cstdint>

class cByteQueue : public CryptoPP::BufferedTransformation {
public:
    explicit cByteQueue(int chunkSize = 1024);
    ~cByteQueue() override;
    cByteQueue(const cByteQueue&) = delete;
    cByteQueue& operator=(const cByteQueue&) = delete;

    // Whether the end of the message has been put.
    bool MessageEnded() const { return mEnded; }
    // Takes up to count bytes from the front into dest (or drops them when
    // dest is null); returns the number taken.
    size_t Take(void* dest, size_t count);
    size_t Size() const { return mSize; }

    // The library's stream operations.
    size_t Put2(const CryptoPP::byte* data, size_t length, int messageEnd, bool blocking) override;
    bool IsolatedFlush(bool, bool) override { return false; }
    CryptoPP::lword MaxRetrievable() const override { return mSize; }
    bool AnyRetrievable() const override { return mSize != 0; }
    size_t Get(CryptoPP::byte& outByte) override;
    size_t Get(CryptoPP::byte* outString, size_t getMax) override { return Take(outString, getMax); }
    size_t Peek(CryptoPP::byte& outByte) const override;
    size_t Peek(CryptoPP::byte* outString, size_t peekMax) const override;
    size_t TransferTo2(CryptoPP::BufferedTransformation& target, CryptoPP::lword& byteCount,
                       const std::string& channel = CryptoPP::DEFAULT_CHANNEL, bool blocking = true) override;
    size_t CopyRangeTo2(CryptoPP::BufferedTransformation& target, CryptoPP::lword& begin,
                        CryptoPP::lword end = CryptoPP::LWORD_MAX,
                        const std::string& channel = CryptoPP::DEFAULT_CHANNEL,
                        bool blocking = true) const override;

private:
    struct tChunk {
        uint8_t* data;
        size_t written = 0;
        size_t read = 0;
        tChunk* next = nullptr;
    };
    tChunk* NewChunk();
    void FreeChunk(tChunk* chunk);
    // Frees the head while it is full, completely read and not the tail.
    void DropReadChunks();

    size_t mChunkSize;
    size_t mSize = 0;
    bool mEnded = false;
    tChunk* mHead;
    tChunk* mTail;
};
