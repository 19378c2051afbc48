// A set of property indices of one genre, kept as bits: bit i stands for the
// genre's property i. No genre has more than 32 properties, so every vector
// in use is 32 bits in one inline word; wider vectors grow in whole words.
//
// Record (written in place by its owner, read with version 0): int32 size in
// bits, then size / 32 words as int32 (big-endian). A stored size that is not
// a multiple of 32 or above MAX_STORED_SIZE raises eSerializerInputStreamFmt,
// so a damaged file cannot make a reader allocate without bound.
#pragma once

#include "core/serializable.h"

#include <cstdint>
#include <memory>
#include <vector>

class cFCOPropVector : public iSerializable {
public:
    static constexpr int MAX_STORED_SIZE = 1024;

    explicit cFCOPropVector(int size = 32);
    cFCOPropVector(const cFCOPropVector& other);
    cFCOPropVector& operator=(const cFCOPropVector& other);
    ~cFCOPropVector() override = default;

    int GetSize() const { return mSize; }
    // Sizes up to 32 keep the inline word; larger ones grow to n / 32 + 1
    // words (new words zero, words beyond dropped).
    int SetSize(int size);

    // Sets bit i; i must be below the size. Answers ContainsItem(i).
    bool AddItem(int i);
    // Grows the vector first when i is at or beyond its size.
    void AddItemAndGrow(int i);
    // Clears bit i; answers true whether or not it was set.
    bool RemoveItem(int i);
    // False for an index at or beyond the size.
    bool ContainsItem(int i) const;
    // Every bit zero; the size stays.
    void Clear();
    bool IsEmpty() const;
    // Clears every index at or above count (the genre's number of
    // properties); readers of stored sets use it on what they read.
    void KeepBelow(int count);

    // Equal when every word is; missing words count as zero.
    bool operator==(const cFCOPropVector& other) const;
    bool operator!=(const cFCOPropVector& other) const { return !(*this == other); }
    // Grow to the other's size first when smaller; words the other lacks
    // stay as they are.
    cFCOPropVector& operator&=(const cFCOPropVector& other);
    cFCOPropVector& operator|=(const cFCOPropVector& other);
    cFCOPropVector& operator^=(const cFCOPropVector& other);
    cFCOPropVector operator&(const cFCOPropVector& other) const;
    cFCOPropVector operator|(const cFCOPropVector& other) const;
    cFCOPropVector operator^(const cFCOPropVector& other) const;

    // A version above 0 raises eSerializerVersionMismatch
    // "Property Vector Read".
    void Read(iSerializer* serializer, int32_t version = 0) override;
    void Write(iSerializer* serializer) const override;
    void TraceContents(int depth = 0) const;

private:
    int WordCount() const { return mWords ? static_cast<int>(mWords->size()) : 1; }
    uint32_t Word(int k) const { return mWords ? (*mWords)[static_cast<size_t>(k)] : mInline; }
    uint32_t& Word(int k) { return mWords ? (*mWords)[static_cast<size_t>(k)] : mInline; }

    int mSize = 32;
    uint32_t mInline = 0;
    std::unique_ptr<std::vector<uint32_t>> mWords; // null while the inline word suffices
};
