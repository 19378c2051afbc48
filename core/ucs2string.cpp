/*
 * Implements a string of 16-bit units whose copies point at one counted block. Copying only raises
 * the count, and Release lowers it and frees the block when the last holder lets go. Resize and
 * SwapBytes go through MakeUnique first, so other holders keep their old units. A default-made
 * string has no block at all, and the readers answer with kEmpty in that case.
 */
#include "core/ucs2string.h"

#include <algorithm>
#include <cstring>

namespace {

const char16_t kEmpty[1] = {0};

// Writing through a volatile pointer keeps the compiler from dropping these stores as useless just
// before the memory is freed.
void Wipe(char16_t* p, size_t units)
{
    volatile char16_t* v = p;
    for (size_t i = 0; i < units; ++i)
        v[i] = 0;
}

} // namespace

cUcs2String::tRep* cUcs2String::NewRep(int length)
{
    tRep* rep = new tRep;
    rep->length = length;
    rep->buffer = new char16_t[static_cast<size_t>(length) + 1];
    std::fill(rep->buffer, rep->buffer + length + 1, u'\0');
    rep->referenceCount = 1;
    return rep;
}

void cUcs2String::FreeRep(tRep* rep)
{
    Wipe(rep->buffer, static_cast<size_t>(rep->length) + 1);
    delete[] rep->buffer;
    delete rep;
}

cUcs2String::cUcs2String(const cUcs2String& other) : mRep(other.mRep)
{
    if (mRep)
        ++mRep->referenceCount;
}

cUcs2String::cUcs2String(const char16_t* text)
{
    int n = 0;
    // A null text gives an empty string that still has its own block.
    if (text)
        while (text[n])
            ++n;
    mRep = NewRep(n);
    if (n)
        std::memcpy(mRep->buffer, text, static_cast<size_t>(n) * 2);
}

cUcs2String::~cUcs2String() { Release(); }

cUcs2String& cUcs2String::operator=(const cUcs2String& other)
{
    tRep* rep = other.mRep; // read first: other may be this string
    // Raising the count before Release matters on self-assignment: a sole holder would otherwise
    // drop to 0 and free the block it is about to keep.
    if (rep)
        ++rep->referenceCount;
    Release();
    mRep = rep;
    return *this;
}

void cUcs2String::Release()
{
    if (mRep && --mRep->referenceCount == 0)
        FreeRep(mRep);
    mRep = nullptr;
}

void cUcs2String::MakeUnique()
{
    if (!mRep) {
        mRep = NewRep(0);
        return;
    }
    if (mRep->referenceCount == 1)
        return;
    tRep* copy = NewRep(mRep->length);
    std::memcpy(copy->buffer, mRep->buffer, static_cast<size_t>(mRep->length) * 2);
    // The count was at least 2 here, so it cannot reach 0 and the old block stays with its other
    // holders.
    --mRep->referenceCount;
    mRep = copy;
}

const char16_t* cUcs2String::GetCString() const
{
    if (!mRep)
        return kEmpty;
    mRep->buffer[mRep->length] = 0;
    return mRep->buffer;
}

const uint8_t* cUcs2String::GetData() const
{
    return reinterpret_cast<const uint8_t*>(mRep ? mRep->buffer : kEmpty);
}

uint8_t* cUcs2String::GetData()
{
    return reinterpret_cast<uint8_t*>(mRep ? mRep->buffer : const_cast<char16_t*>(kEmpty));
}

const char16_t* cUcs2String::begin() const { return mRep ? mRep->buffer : kEmpty; }
const char16_t* cUcs2String::end() const { return mRep ? mRep->buffer + mRep->length : kEmpty; }
char16_t* cUcs2String::begin() { return mRep ? mRep->buffer : const_cast<char16_t*>(kEmpty); }
char16_t* cUcs2String::end() { return mRep ? mRep->buffer + mRep->length : const_cast<char16_t*>(kEmpty); }

void cUcs2String::Resize(int n)
{
    if (n < 0)
        n = 0;
    MakeUnique();
    // An unchanged length still leaves the string with a block of its own, because MakeUnique has
    // already run.
    if (n == mRep->length)
        return;
    char16_t* buffer = new char16_t[static_cast<size_t>(n) + 1];
    int keep = std::min(n, static_cast<int>(mRep->length));
    std::memcpy(buffer, mRep->buffer, static_cast<size_t>(keep) * 2);
    std::fill(buffer + keep, buffer + n + 1, u'\0');
    Wipe(mRep->buffer, static_cast<size_t>(mRep->length) + 1);
    delete[] mRep->buffer;
    mRep->buffer = buffer;
    mRep->length = n;
}

void cUcs2String::SwapBytes()
{
    if (!mRep)
        return;
    MakeUnique();
    for (int i = 0; i < mRep->length; ++i) {
        char16_t u = mRep->buffer[i];
        // For example 0x1234 becomes 0x3412; the cast drops the bits that the left shift pushes
        // above 16.
        mRep->buffer[i] = static_cast<char16_t>((u >> 8) | (u << 8));
    }
}

int cUcs2String::Compare(const cUcs2String& other) const
{
    int a = GetLength(), b = other.GetLength();
    if (b < a)
        return 1;
    if (a < b)
        return -1;
    // Bytes are compared, not units: on a little-endian machine 0x0100 (bytes 00 01) sorts before
    // 0x0001 (bytes 01 00).
    int r = std::memcmp(GetData(), other.GetData(), static_cast<size_t>(a) * 2);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}
