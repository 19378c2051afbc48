/*
 * Keeps bit i in word i / 32 at position i % 32, reached through Word(k), which picks the heap
 * words once they exist and the inline word otherwise. mSize stays equal to WordCount() * 32
 * through each change of size, so a loop may take its bound from either. SetSize moves the inline
 * bits to the heap and does not move them back; assigning from an inline set or reading a one-word
 * record drops the heap words.
 */
#include "fco/fcopropvector.h"
#include "core/coreerrors.h"
#include "core/debug.h"
#include "core/serializer.h"

#include <algorithm>
#include <string>

cFCOPropVector::cFCOPropVector(int size) { SetSize(size); }

cFCOPropVector::cFCOPropVector(const cFCOPropVector& other)
    : iSerializable(), mSize(other.mSize), mInline(other.mInline)
{
    if (other.mWords)
        mWords = std::make_unique<std::vector<uint32_t>>(*other.mWords);
}

cFCOPropVector& cFCOPropVector::operator=(const cFCOPropVector& other)
{
    if (this == &other)
        return *this;
    mSize = other.mSize;
    mInline = other.mInline;
    // Heap words are duplicated, not shared. They must be dropped when the other set has none,
    // because Word() ignores mInline as long as mWords is set.
    if (other.mWords)
        mWords = std::make_unique<std::vector<uint32_t>>(*other.mWords);
    else
        mWords.reset();
    return *this;
}

int cFCOPropVector::SetSize(int size)
{
    // While the bits are inline, a size up to 32, zero and negative included, gives 32. With heap
    // words present this branch is closed, so SetSize(10) then keeps one heap word.
    if (size <= 32 && !mWords) {
        mSize = 32;
        return mSize;
    }
    if (size < 0)
        size = 0;
    // The first heap word starts as mInline, so bits 0 to 31 survive the move.
    if (!mWords)
        mWords = std::make_unique<std::vector<uint32_t>>(1, mInline);
    // One word more than size / 32: a size of 40 gives 2 words and mSize 64, while 64 gives 3
    // words and mSize 96.
    mWords->resize(static_cast<size_t>(size / 32 + 1), 0);
    mSize = static_cast<int>(mWords->size()) * 32;
    return mSize;
}

bool cFCOPropVector::AddItem(int i)
{
    if (i < 0 || i >= mSize)
        throw eInternal(u"fcopropvector", __LINE__);
    // Item 37 is bit 5 of word 1. Word() does not check its index, so the range test has to come
    // first.
    Word(i / 32) |= 1u << (i % 32);
    return ContainsItem(i);
}

void cFCOPropVector::AddItemAndGrow(int i)
{
    if (i >= mSize)
        SetSize(i);
    AddItem(i);
}

bool cFCOPropVector::RemoveItem(int i)
{
    // ContainsItem is false outside the range, so such an index never reaches Word().
    if (ContainsItem(i))
        Word(i / 32) &= ~(1u << (i % 32));
    return true;
}

bool cFCOPropVector::ContainsItem(int i) const
{
    if (i < 0 || i >= mSize)
        return false;
    return (Word(i / 32) >> (i % 32)) & 1u;
}

void cFCOPropVector::Clear()
{
    mInline = 0;
    if (mWords)
        std::fill(mWords->begin(), mWords->end(), 0u);
}

bool cFCOPropVector::IsEmpty() const
{
    for (int k = 0; k < WordCount(); ++k)
        if (Word(k))
            return false;
    return true;
}

void cFCOPropVector::KeepBelow(int count)
{
    for (int k = 0; k < WordCount(); ++k) {
        // With count 40, word 0 is left whole and word 1 (low = 32) is masked with (1 << 8) - 1,
        // keeping items 32 to 39. The shift stays between 1 and 31, and a count of zero or less
        // clears every word.
        const int low = k * 32;
        if (count <= low)
            Word(k) = 0;
        else if (count < low + 32)
            Word(k) &= (1u << (count - low)) - 1u;
    }
}

bool cFCOPropVector::operator==(const cFCOPropVector& other) const
{
    // Sizes play no part: a 32-bit set and a 96-bit set that both hold just item 3 are equal.
    const int words = WordCount() > other.WordCount() ? WordCount() : other.WordCount();
    for (int k = 0; k < words; ++k) {
        const uint32_t a = k < WordCount() ? Word(k) : 0;
        const uint32_t b = k < other.WordCount() ? other.Word(k) : 0;
        if (a != b)
            return false;
    }
    return true;
}

cFCOPropVector& cFCOPropVector::operator&=(const cFCOPropVector& other)
{
    // The loop indexes this side by the other's word count, so this side must have at least as
    // many words.
    if (mSize < other.mSize)
        SetSize(other.mSize);
    for (int k = 0; k < other.WordCount(); ++k)
        Word(k) &= other.Word(k);
    return *this;
}

cFCOPropVector& cFCOPropVector::operator|=(const cFCOPropVector& other)
{
    if (mSize < other.mSize)
        SetSize(other.mSize);
    for (int k = 0; k < other.WordCount(); ++k)
        Word(k) |= other.Word(k);
    return *this;
}

cFCOPropVector& cFCOPropVector::operator^=(const cFCOPropVector& other)
{
    if (mSize < other.mSize)
        SetSize(other.mSize);
    for (int k = 0; k < other.WordCount(); ++k)
        Word(k) ^= other.Word(k);
    return *this;
}

cFCOPropVector cFCOPropVector::operator&(const cFCOPropVector& other) const
{
    cFCOPropVector result(*this);
    return result &= other;
}

cFCOPropVector cFCOPropVector::operator|(const cFCOPropVector& other) const
{
    cFCOPropVector result(*this);
    return result |= other;
}

cFCOPropVector cFCOPropVector::operator^(const cFCOPropVector& other) const
{
    cFCOPropVector result(*this);
    return result ^= other;
}

void cFCOPropVector::Read(iSerializer* serializer, int32_t version)
{
    if (version > 0)
        throw eSerializerVersionMismatch(u"Property Vector Read");
    int32_t size = 0;
    serializer->ReadInt32(size);
    // Tested before any member changes, so a refused size leaves the vector as it was.
    if (size < 32 || size > MAX_STORED_SIZE || size % 32 != 0)
        throw eSerializerInputStreamFmt(u"Property Vector Read", serializer->GetFileName(),
                                        eSerializer::TY_FILE);
    const int words = size / 32;
    mInline = 0;
    mSize = size;
    // Allocated directly because the record needs exactly this many words; SetSize(64) would make
    // three where two are stored.
    if (words > 1)
        mWords = std::make_unique<std::vector<uint32_t>>(static_cast<size_t>(words), 0u);
    else
        mWords.reset();
    for (int k = 0; k < words; ++k) {
        int32_t word = 0;
        serializer->ReadInt32(word);
        Word(k) = static_cast<uint32_t>(word);
    }
}

void cFCOPropVector::Write(iSerializer* serializer) const
{
    serializer->WriteInt32(mSize);
    for (int k = 0; k < mSize / 32; ++k)
        serializer->WriteInt32(static_cast<int32_t>(Word(k)));
}

void cFCOPropVector::TraceContents(int) const
{
    cDebug d("cFCOPropVector::TraceContents");
    TSTRING contents;
    for (int i = 0; i < mSize; ++i)
        if (ContainsItem(i)) {
            if (!contents.empty())
                contents += u", ";
            for (char c : std::to_string(i))
                contents += static_cast<TCHAR>(c);
        }
    d.TraceDebug("Size = %d Contents = %s\n", mSize, contents);
}
