/*
 * Turns integers and strings into big-endian bytes and back on top of an archive's Read and Write,
 * and implements two archives in memory, one that grows and one over a fixed buffer. Typed reads
 * go through ReadBytes and raise eArchiveEOF when it comes up short; typed writes go through
 * WriteBytes, which raises eArchiveWrite. Both memory archives share ReadSpan and
 * MemorySeekTarget, so they clamp reads and check seeks alike. The growing one enlarges its buffer
 * through SetLength, which also keeps an open window valid.
 */
#include "core/archive.h"
#include "core/corepackage.h"
#include "core/coreerrors.h"
#include "core/ntmbs.h"
#include "core/ucs2string.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Big-endian encoding of the low `bytes` bytes of value.
void PutBigEndian(uint8_t* out, uint64_t value, int bytes)
{
    // Fills from the last byte backwards, lowest byte first: 0x1234 in two bytes puts 0x34 in
    // out[1], then 0x12 in out[0].
    for (int i = bytes - 1; i >= 0; --i) {
        out[i] = static_cast<uint8_t>(value);
        value >>= 8;
    }
}

// bytes may be at most 8, the size of the buffer. After a short read the bytes already taken are
// not put back.
uint64_t ReadBigEndian(cArchive& archive, int bytes)
{
    uint8_t buffer[8];
    if (archive.ReadBytes(buffer, bytes) != bytes)
        throw eArchiveEOF();
    return cArchive::GetBigEndian(buffer, bytes);
}

// The unit count of a string record; a negative one (0x8000 or more) raises
// eArchiveFormat.
int ReadUnitCount(cArchive& archive)
{
    const auto count = static_cast<int16_t>(ReadBigEndian(archive, 2));
    if (count < 0)
        throw eArchiveFormat();
    return count;
}

// The record's count units, big-endian, straight into units; a short record
// raises eArchiveEOF.
void ReadUnitsInto(cArchive& archive, char16_t* units, int count)
{
    const int size = 2 * count;
    if (size > 0 && archive.ReadBytes(units, size) != size)
        throw eArchiveEOF();
    // Converts in place: each unit is computed from its own two bytes before it overwrites them,
    // so no second buffer is needed and the host's byte order does not matter.
    const auto* bytes = reinterpret_cast<const uint8_t*>(units);
    for (int i = 0; i < count; ++i)
        units[i] = static_cast<char16_t>(cArchive::GetBigEndian(bytes + 2 * i, 2));
}

// The seek target of a memory archive, or eArchiveSeek naming the internal
// memory file.
int64_t MemorySeekTarget(int64_t offset, int origin, int64_t position, int64_t length)
{
    int64_t target;
    switch (origin) {
    case cBidirArchive::END:
        target = length + offset;
        break;
    case cBidirArchive::BEGINNING:
        target = offset;
        break;
    case cBidirArchive::CURRENT:
        target = position + offset;
        break;
    default:
        // An unknown origin becomes a negative target, so the range check below rejects it too.
        target = -1;
        break;
    }
    // The end itself is a valid target. With length 10, END and -4 give 6, END and 0 give 10, and
    // END and 1 raise the error.
    if (target < 0 || target > length)
        throw eArchiveSeek(CoreString(STR_MEMARCHIVE_ERROR), CoreString(STR_EMPTY));
    return target;
}

// Reads from a span of memory at position: count clamped to what is left,
// copied unless dest is null; the position advances by what was read.
int ReadSpan(const uint8_t* data, int length, int& position, void* dest, int count)
{
    if (count <= 0 || position >= length)
        return 0;
    // Position is below length here, so n is at least 1: length 10, position 8 and count 5 read 2
    // bytes.
    int n = std::min(count, length - position);
    if (dest != nullptr)
        std::memcpy(dest, data + position, n);
    position += n;
    return n;
}

} // namespace

// --- cArchive --------------------------------------------------------------

void cArchive::ReadInt16(int16_t& value) { value = static_cast<int16_t>(ReadBigEndian(*this, 2)); }
void cArchive::ReadInt32(int32_t& value) { value = static_cast<int32_t>(ReadBigEndian(*this, 4)); }
void cArchive::ReadInt64(int64_t& value) { value = static_cast<int64_t>(ReadBigEndian(*this, 8)); }

// Reads in batches of up to 16 values, so 40 values take reads of 16, 16 and 8. If a later batch
// is short, the earlier ones are already stored in values.
void cArchive::ReadInt32s(int32_t* values, int count)
{
    uint8_t buffer[64];
    while (count > 0) {
        const int n = std::min(count, 16);
        if (ReadBytes(buffer, 4 * n) != 4 * n)
            throw eArchiveEOF();
        for (int i = 0; i < n; ++i)
            values[i] = GetInt32(buffer + 4 * i);
        values += n;
        count -= n;
    }
}

// The units of a string record.
void cArchive::ReadUnits(cUcs2String& units)
{
    const int count = ReadUnitCount(*this);
    units.Resize(count);
    ReadUnitsInto(*this, units.begin(), count);
}

// value is assigned only after the whole record has been read, so a failed read leaves it as it
// was. ReadStringUncached resizes value first and gives no such guarantee.
void cArchive::ReadString(TSTRING& value)
{
    cUcs2String units;
    ReadUnits(units);
    AssignUcs2ToWide(value, units);
}

void cArchive::ReadStringUncached(TSTRING& value)
{
    const int count = ReadUnitCount(*this);
    value.resize(static_cast<size_t>(count));
    ReadUnitsInto(*this, value.data(), count);
}

// May return fewer bytes than asked for; callers that need them all compare the result with count.
int cArchive::ReadBytes(void* dest, int count) { return Read(dest, count); }

void cArchive::WriteInt16(int16_t value)
{
    uint8_t buffer[2];
    PutBigEndian(buffer, static_cast<uint16_t>(value), 2);
    WriteBytes(buffer, 2);
}

void cArchive::WriteInt32(int32_t value)
{
    uint8_t buffer[4];
    PutBigEndian(buffer, static_cast<uint32_t>(value), 4);
    WriteBytes(buffer, 4);
}

void cArchive::WriteInt64(int64_t value)
{
    uint8_t buffer[8];
    PutBigEndian(buffer, static_cast<uint64_t>(value), 8);
    WriteBytes(buffer, 8);
}

void cArchive::WriteString(const TSTRING& value)
{
    // Checked before anything is written, so a string that is too long leaves no partial record.
    if (value.size() > static_cast<size_t>(MAX_STRING_UNITS))
        throw eArchiveStringTooLong();
    // One record, one write: the count and the units, big-endian.
    int count = static_cast<int>(value.size());
    int size = 2 + 2 * count;
    // Room for the count and 256 units, 514 bytes. A string of 257 units needs 516 and takes the
    // heap buffer instead.
    uint8_t small[2 + 2 * 256];
    std::unique_ptr<uint8_t[]> large;
    uint8_t* bytes = small;
    if (size > static_cast<int>(sizeof small)) {
        large.reset(new uint8_t[size]);
        bytes = large.get();
    }
    PutBigEndian(bytes, static_cast<uint16_t>(count), 2);
    for (int i = 0; i < count; ++i)
        PutBigEndian(bytes + 2 + 2 * i, value[i], 2);
    WriteBytes(bytes, size);
}

int cArchive::WriteBytes(const void* src, int count)
{
    int written = Write(src, count);
    if (written < count)
        throw eArchiveWrite();
    return written;
}

// A source that ends early is not an error here: the copy stops and the result tells how much was
// moved. A short write still raises eArchiveWrite.
int64_t cArchive::CopyFrom(cArchive* from, int64_t count)
{
    uint8_t buffer[2048];
    return CopyInPieces(
        count, buffer, sizeof buffer, [from](void* dest, int n) { return from->ReadBytes(dest, n); },
        [this](const void* src, int n) { WriteBytes(src, n); });
}

int64_t CopyInPieces(int64_t count, uint8_t* buffer, int pieceSize, const std::function<int(void*, int)>& read,
                     const std::function<void(const void*, int)>& write)
{
    int64_t copied = 0;
    while (copied < count) {
        int want = static_cast<int>(std::min<int64_t>(count - copied, pieceSize));
        int got = read(buffer, want);
        if (got > 0) {
            write(buffer, got);
            copied += got;
        }
        // A short read ends the copy, after its bytes have been written. With count 5000, pieces
        // of 2048 and a source of 3000 bytes, it moves 2048 and 952 and returns 3000.
        if (got < want)
            break;
    }
    return copied;
}

int cArchive::GetStorageSize(const TSTRING& value) { return 2 * static_cast<int>(value.size()) + 4; }

// --- cMemMappedArchive -----------------------------------------------------

void* cMemMappedArchive::GetMappedMemory() const
{
    if (mMappedData == nullptr)
        throw eArchiveMemmap();
    return mMappedData;
}

// --- cMemoryArchive --------------------------------------------------------

cMemoryArchive::cMemoryArchive(int maxSize) : mMaxSize(maxSize) {}

cMemoryArchive::~cMemoryArchive() { std::free(mBuffer); }

bool cMemoryArchive::AtEnd() { return mPosition >= mLength; }

int cMemoryArchive::Read(void* dest, int count) { return ReadSpan(mBuffer, mLength, mPosition, dest, count); }

int cMemoryArchive::Write(const void* src, int count)
{
    if (count <= 0)
        return 0;
    // Added in 64 bits, since the int sum could overflow before the comparison.
    if (static_cast<int64_t>(mPosition) + count > INT_MAX)
        throw eArchiveOutOfMem();
    // Overwriting bytes inside the current length leaves the length alone; only a write past the
    // end extends it.
    if (mPosition + count > mLength)
        SetLength(mPosition + count);
    std::memcpy(mBuffer + mPosition, src, count);
    mPosition += count;
    return count;
}

void cMemoryArchive::Seek(int64_t offset, int origin)
{
    mPosition = static_cast<int>(MemorySeekTarget(offset, origin, mPosition, mLength));
}

void cMemoryArchive::MapWindow(int64_t offset, int64_t length)
{
    if (offset < 0 || length < 0 || offset + length > mLength)
        throw eArchiveMemmap();
    // Before the first allocation only an empty window at offset 0 passes the check above. Its
    // pointer stays null, so GetMappedMemory raises eArchiveMemmap.
    mMappedData = mBuffer ? mBuffer + offset : nullptr;
    mMappedOffset = offset;
    mMappedLength = length;
}

void cMemoryArchive::MapWindowGrowing(int64_t offset, int64_t length)
{
    if (offset < 0 || length < 0)
        throw eArchiveMemmap();
    if (offset + length > INT_MAX)
        throw eArchiveOutOfMem();
    // Growing first lets the range check in MapWindow pass; the added bytes read as zero.
    if (offset + length > mLength)
        SetLength(static_cast<int>(offset + length));
    MapWindow(offset, length);
}

void cMemoryArchive::Reallocate(int capacity)
{
    // malloc(0) may return null, so at least one byte is requested and null can only mean failure.
    // The old buffer is still untouched then.
    uint8_t* buffer = static_cast<uint8_t*>(std::malloc(capacity > 0 ? capacity : 1));
    if (buffer == nullptr)
        throw eArchiveOutOfMem();
    int keep = std::min(mLength, capacity);
    if (keep > 0)
        std::memcpy(buffer, mBuffer, keep);
    std::free(mBuffer);
    mBuffer = buffer;
    mCapacity = capacity;
    // An open window follows the bytes into the new buffer.
    if (mMappedData != nullptr)
        mMappedData = mBuffer + mMappedOffset;
}

void cMemoryArchive::SetLength(int newLength)
{
    if (newLength < 0)
        throw eInternal(eInternal::tMessage{u"cMemoryArchive::SetLength: negative length"});
    if (newLength > mCapacity) {
        // Doubles from 1024 or the present capacity: a length of 5000 in an empty archive gives
        // 8192. The 64-bit type lets the doubling pass INT_MAX before the result is capped.
        int64_t capacity = mCapacity == 0 ? 1024 : mCapacity;
        while (capacity < newLength)
            capacity *= 2;
        Reallocate(static_cast<int>(std::min<int64_t>(capacity, INT_MAX)));
        // Uses the old mLength as the start of the new bytes, so the length may only be updated
        // afterwards.
        std::memset(mBuffer + mLength, 0, newLength - mLength);
        mLength = newLength;
        return;
    }
    // An open window must stay inside the archive, so a cut into it is refused before anything
    // changes.
    if (mMappedData != nullptr && newLength < mMappedOffset + mMappedLength)
        throw eArchiveMemmap();
    // Memory is given back only below half the capacity: at 8192, a new length of 5000 keeps the
    // buffer, while 3000 reallocates to exactly 3000 bytes.
    if (newLength < mCapacity / 2 && mCapacity > 1024) {
        Reallocate(newLength);
    } else if (newLength > mLength) {
        std::memset(mBuffer + mLength, 0, newLength - mLength);
    }
    mLength = newLength;
}

void cMemoryArchive::Truncate()
{
    mLength = std::min(mLength, mPosition);
    SetLength(mPosition);
}

// --- cFixedMemArchive ------------------------------------------------------

void cFixedMemArchive::Attach(void* buffer, int size)
{
    // Keeps the caller's pointer rather than a copy, so the buffer must outlive its use here. A
    // negative size counts as 0.
    mBuffer = static_cast<uint8_t*>(buffer);
    mSize = std::max(size, 0);
    mPosition = 0;
}

bool cFixedMemArchive::AtEnd() { return mPosition >= mSize; }

int cFixedMemArchive::Read(void* dest, int count) { return ReadSpan(mBuffer, mSize, mPosition, dest, count); }

int cFixedMemArchive::Write(const void* src, int count)
{
    if (count <= 0)
        return 0;
    // All or nothing: at position 8 of 10, a write of 3 bytes raises the error and copies none,
    // unlike Read, which clamps.
    if (static_cast<int64_t>(mPosition) + count > mSize)
        throw eArchiveWrite();
    std::memcpy(mBuffer + mPosition, src, count);
    mPosition += count;
    return count;
}

void cFixedMemArchive::Seek(int64_t offset, int origin)
{
    // The cast loses nothing, as the target lies between 0 and mSize.
    mPosition = static_cast<int>(MemorySeekTarget(offset, origin, mPosition, mSize));
}
