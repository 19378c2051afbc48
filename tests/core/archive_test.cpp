/*
 * Checks the archive classes at the level of bytes: how integers and strings are stored, which
 * error damaged records give, and how copying, buffer growth, seeking and mapped windows behave.
 * Most tests write to a memory archive, or fill one from hex text, and then compare its contents,
 * position, length or capacity. A small archive that counts its reads stands in as the source
 * where the size of each read matters. The expected numbers are exact, so a new growth rule or
 * copy size has to be changed here too.
 */
#include "core/archive.h"
#include "core/coreerrors.h"
#include "core/ntmbs.h"
#include "tests/core/bytes_testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

using kvtest::Contents;
using kvtest::Fill;
using kvtest::Hex;

TEST(ArchiveFormat, WritesBigEndianIntegersAndCountedStrings)
{
    // The count in front of a string is two bytes and counts 16-bit units, not bytes: "ab" is 00
    // 02 followed by two units of two bytes. Negative numbers are stored in two's complement, so
    // -2 is ff fe.
    struct Row {
        const char* what;
        std::function<void(cArchive&)> write;
        const char* bytes;
    } rows[] = {
        {"int16", [](cArchive& a) { a.WriteInt16(0x1234); }, "12 34"},
        {"negative int16", [](cArchive& a) { a.WriteInt16(-2); }, "ff fe"},
        {"int32", [](cArchive& a) { a.WriteInt32(0x12345678); }, "12 34 56 78"},
        {"int64", [](cArchive& a) { a.WriteInt64(0x0102030405060708LL); }, "01 02 03 04 05 06 07 08"},
        {"string ab", [](cArchive& a) { a.WriteString(u"ab"); }, "00 02 00 61 00 62"},
        {"empty string", [](cArchive& a) { a.WriteString(u""); }, "00 00"},
        {"unit above 0xff", [](cArchive& a) { a.WriteString(u"\u20ac"); }, "00 01 20 ac"},
    };
    for (const Row& row : rows) {
        // Each row gets an archive of its own, so the contents are that row's bytes alone.
        cMemoryArchive archive;
        row.write(archive);
        EXPECT_EQ(Contents(archive), Hex(row.bytes)) << row.what;
    }
}

TEST(ArchiveFormat, ReadsBackWhatItWrote)
{
    cMemoryArchive archive;
    // 0x7FFF units is the longest string the format takes; one more is refused in a test below.
    TSTRING text(0x7FFF, u'x');
    text[0] = u'\u00e9';
    text[1] = 0xD83D; // a lone surrogate unit travels unchanged
    archive.WriteInt16(-300);
    archive.WriteInt32(-70000);
    archive.WriteInt64(-5000000000LL);
    archive.WriteString(text);
    archive.WriteString(u"");
    // Writing leaves the position at the end, so reading has to start with a seek back. The reads
    // must then follow the order of the writes, as the format stores no types.
    archive.Seek(0, cBidirArchive::BEGINNING);

    int16_t i16;
    int32_t i32;
    int64_t i64;
    // The second string starts with old text to show that reading an empty string clears the
    // target.
    TSTRING s1, s2 = u"old";
    archive.ReadInt16(i16);
    archive.ReadInt32(i32);
    archive.ReadInt64(i64);
    archive.ReadString(s1);
    archive.ReadString(s2);
    EXPECT_EQ(i16, -300);
    EXPECT_EQ(i32, -70000);
    EXPECT_EQ(i64, -5000000000LL);
    EXPECT_EQ(s1, text);
    EXPECT_EQ(s2, u"");
    // Reaching the end exactly means that the reads used as many bytes as the writes made.
    EXPECT_TRUE(archive.AtEnd());
}

// The uncached read gives the same texts and errors as ReadString, and
// leaves the conversion cache as it was; ReadString adds a new text to it.
TEST(ArchiveFormat, UncachedStringReadPassesTheConversionCacheBy)
{
    // The cache is shared by the whole process, so the text has to be one no other test reads;
    // were it already there, the count below would not rise.
    const TSTRING text = u"archive test: a text read once \u00e9";
    cMemoryArchive archive;
    archive.WriteString(text);
    archive.WriteString(u"");
    archive.WriteString(text);
    // Appends a damaged record that announces two units and holds one, for the last check.
    Fill(archive, Hex("00 02 00 61"));
    archive.Seek(0, cBidirArchive::BEGINNING);

    const int before = GetConversionCache().GetEntryCount();
    TSTRING s1, s2 = u"old", s3;
    archive.ReadStringUncached(s1);
    archive.ReadStringUncached(s2);
    EXPECT_EQ(s1, text);
    EXPECT_EQ(s2, u"");
    // Compared before ReadString runs, as that call adds the text and would hide an entry made by
    // the uncached reads.
    EXPECT_EQ(GetConversionCache().GetEntryCount(), before);
    archive.ReadString(s3);
    EXPECT_EQ(s3, text);
    EXPECT_EQ(GetConversionCache().GetEntryCount(), before + 1);
    // The position is now at the damaged record, so the uncached read has to report the early end
    // as ReadString does.
    EXPECT_THROW(archive.ReadStringUncached(s1), eArchiveEOF);
}

TEST(ArchiveFormat, StringOf0x8000UnitsIsRefusedBeforeAnythingIsWritten)
{
    cMemoryArchive archive;
    EXPECT_THROW(archive.WriteString(TSTRING(0x8000, u'x')), eArchiveStringTooLong);
    // A length of 0 shows that not even the two bytes of the count were written before the
    // refusal.
    EXPECT_EQ(archive.GetLength(), 0);
}

// Crafted records that end early or lie about their size: each gives the
// archive's own error, never a read past the data.
TEST(ArchiveFormat, DamagedRecordsRaiseArchiveErrors)
{
    enum Kind { kInt16, kInt32, kInt64, kString };
    struct Row {
        const char* what;
        Kind kind;
        const char* bytes;
        // A count with its top bit set, as in 80 00 or ff ff, is wrong whatever follows and is a
        // format error. A count in range with too few bytes after it is an early end.
        bool format; // eArchiveFormat rather than eArchiveEOF
    } rows[] = {
        {"int16 with 1 byte", kInt16, "12", false},
        {"int32 with 3 bytes", kInt32, "12 34 56", false},
        {"int64 with 7 bytes", kInt64, "01 02 03 04 05 06 07", false},
        {"string count alone", kString, "00", false},
        {"string with one unit of two", kString, "00 02 00 61", false},
        {"string with half a unit", kString, "00 01 00", false},
        {"string count 0x8000", kString, "80 00 00 61", true},
        {"string count 0xffff", kString, "ff ff 00 61", true},
    };
    for (const Row& row : rows) {
        cMemoryArchive archive;
        Fill(archive, Hex(row.bytes));
        // The read is wrapped in a lambda so that both branches below can run the same call under
        // their own expected error. The values read are not looked at.
        auto read = [&] {
            int16_t i16;
            int32_t i32;
            int64_t i64;
            TSTRING s;
            switch (row.kind) {
            case kInt16: archive.ReadInt16(i16); break;
            case kInt32: archive.ReadInt32(i32); break;
            case kInt64: archive.ReadInt64(i64); break;
            case kString: archive.ReadString(s); break;
            }
        };
        if (row.format)
            EXPECT_THROW(read(), eArchiveFormat) << row.what;
        else
            EXPECT_THROW(read(), eArchiveEOF) << row.what;
    }
}

TEST(ArchiveFormat, ReadBytesReturnsWhatIsThere)
{
    cMemoryArchive archive;
    Fill(archive, "abc");
    // The buffer starts as zeros and is larger than the data, so the three bytes read are followed
    // by a terminator when it is turned into a string.
    char buffer[8] = {};
    EXPECT_EQ(archive.ReadBytes(buffer, 8), 3);
    EXPECT_EQ(std::string(buffer), "abc");
    // At the end of the data ReadBytes returns 0 and does not throw, unlike the typed reads above.
    EXPECT_EQ(archive.ReadBytes(buffer, 8), 0);
}

// GetStorageSize gives 10 for three units, while WriteString's format takes 8 bytes for the same
// text: 2 for the count and 6 for the units. The two numbers must not be swapped for each other.
TEST(ArchiveFormat, StorageSizeOfAString) { EXPECT_EQ(cArchive::GetStorageSize(u"abc"), 10); }

namespace {

// An archive that hands out zero bytes and records the size of every read.
class cCountingArchive : public cArchive {
public:
    // The argument is the number of bytes the archive can still give before it reports its end.
    explicit cCountingArchive(int available) : mAvailable(available) {}
    bool AtEnd() override { return mAvailable == 0; }
    int Read(void* dest, int count) override
    {
        // Records the size asked for, before it is cut to what is left, so a test sees the
        // requests of the caller and not the results.
        reads.push_back(count);
        int n = std::min(count, mAvailable);
        // A null target still uses up bytes, as in the memory archives, where such a read skips
        // forward.
        if (dest)
            std::memset(dest, 0, n);
        mAvailable -= n;
        return n;
    }
    int Write(const void*, int count) override { return count; }
    std::vector<int> reads;

private:
    int mAvailable;
};

} // namespace

TEST(ArchiveCopy, CopiesInPiecesAndStopsAtAShortRead)
{
    cCountingArchive source(10000);
    cMemoryArchive dest;
    EXPECT_EQ(dest.CopyFrom(&source, 5000), 5000);
    // The source holds more than is wanted, so the limit of 5000 ends the copy: 2048 + 2048 + 904.
    // The last request is for the rest alone, which keeps the source from being read too far.
    EXPECT_EQ(source.reads, (std::vector<int>{2048, 2048, 904}));
    EXPECT_EQ(dest.GetLength(), 5000);

    cCountingArchive shortSource(3000);
    cMemoryArchive dest2;
    EXPECT_EQ(dest2.CopyFrom(&shortSource, 5000), 3000);
    // The second read asks for 2048 and gets the remaining 952. That short read ends the copy with
    // 3000 bytes, without a third request and without an error.
    EXPECT_EQ(shortSource.reads, (std::vector<int>{2048, 2048}));
    EXPECT_EQ(dest2.CopyFrom(&shortSource, 0), 0);
}

TEST(MemoryArchive, GrowsByDoublingAndShrinksOnlyBelowHalf)
{
    cMemoryArchive archive;
    archive.WriteBytes("x", 1);
    // The first byte already brings a buffer of 1024, the smallest step of growth seen here.
    EXPECT_EQ(archive.GetCapacity(), 1024);
    archive.SetLength(1025);
    // One byte over 1024 doubles the buffer; 4096 bytes below then fit a buffer of exactly 4096.
    EXPECT_EQ(archive.GetCapacity(), 2048);
    archive.SetLength(4096);
    EXPECT_EQ(archive.GetCapacity(), 4096);
    archive.SetLength(3000); // above half: only the length changes
    EXPECT_EQ(archive.GetCapacity(), 4096);
    archive.SetLength(100);
    // 100 is below half of 4096, so the buffer is cut, and to the new length itself, not to a
    // power of two.
    EXPECT_EQ(archive.GetCapacity(), 100);
    EXPECT_EQ(archive.GetLength(), 100);
    // The first byte has survived the moves to larger buffers and to the smaller one.
    EXPECT_EQ(archive.GetBuffer()[0], 'x');

    cMemoryArchive small;
    small.SetLength(1024);
    small.SetLength(100); // at 1024 the buffer is kept
    EXPECT_EQ(small.GetCapacity(), 1024);
    EXPECT_EQ(small.GetLength(), 100);
}

TEST(MemoryArchive, GrowingExposesZeroBytes)
{
    cMemoryArchive archive;
    archive.WriteBytes("abcd", 4);
    // Shortening leaves the capacity alone, so c and d could still lie in the buffer. Growing
    // again must show zeros in their place.
    archive.SetLength(2);
    archive.SetLength(4);
    // The length is given because a string made from the literal alone would stop at the first
    // zero byte.
    EXPECT_EQ(Contents(archive), std::string("ab\0\0", 4));
}

TEST(MemoryArchive, TruncateCutsAtThePosition)
{
    cMemoryArchive archive;
    archive.WriteBytes("abcdef", 6);
    archive.Seek(2, cBidirArchive::BEGINNING);
    archive.Truncate();
    EXPECT_EQ(Contents(archive), "ab");
    // The position stays at 2, which is now the end.
    EXPECT_TRUE(archive.AtEnd());
}

// Seeking and skipping behave the same in both memory archives.
TEST(MemoryArchives, SeekBoundsAndSkipping)
{
    uint8_t fixedBuffer[20] = {};
    cMemoryArchive memory;
    memory.SetLength(20);
    cFixedMemArchive fixed(fixedBuffer, 20);
    // The casts give both pointers one type, which the list in the loop needs.
    for (cBidirArchive* archive : {static_cast<cBidirArchive*>(&memory), static_cast<cBidirArchive*>(&fixed)}) {
        archive->Seek(0, cBidirArchive::END);
        EXPECT_EQ(archive->GetPosition(), 20);
        EXPECT_TRUE(archive->AtEnd());
        archive->Seek(-5, cBidirArchive::CURRENT);
        EXPECT_EQ(archive->GetPosition(), 15);
        // Each pair is an offset and a raw origin number, tried from position 15. Each of the four
        // has to be refused, by both kinds of archive.
        for (auto [offset, origin] : {std::pair{1, -1}, {0, 2}, {-1, 0}, {6, 1}}) {
            try {
                archive->Seek(offset, origin);
                ADD_FAILURE() << "seek " << offset << " from " << origin << " succeeded";
            } catch (const eArchiveSeek& e) {
                // A memory archive has no file name, so a fixed text takes its place in the error.
                EXPECT_EQ(e.GetFileName(), u"Error occured in internal memory file");
                EXPECT_EQ(e.GetMsg(), u"");
            }
        }
        EXPECT_EQ(archive->GetPosition(), 15); // unchanged by the failures

        archive->Seek(0, cBidirArchive::BEGINNING);
        // A read without a target moves the position forward. At position 10 of 20 a request for
        // 30 gives the 10 that are left, and the next gives 0.
        EXPECT_EQ(archive->Read(nullptr, 10), 10);
        EXPECT_EQ(archive->GetPosition(), 10);
        EXPECT_EQ(archive->Read(nullptr, 30), 10);
        EXPECT_EQ(archive->Read(nullptr, 1), 0);
    }
}

TEST(FixedMemArchive, RefusesToWritePastItsEnd)
{
    uint8_t buffer[8];
    cFixedMemArchive archive(buffer, 8);
    archive.WriteInt32(1);
    archive.WriteInt32(2);
    // Two 32-bit integers fill the eight bytes. The third must fail without moving the position or
    // touching what is stored, as the two checks below confirm.
    EXPECT_THROW(archive.WriteInt32(3), eArchiveWrite);
    EXPECT_EQ(archive.GetPosition(), 8);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 8), Hex("00 00 00 01 00 00 00 02"));
}

TEST(MemoryArchive, MappedWindow)
{
    cMemoryArchive archive;
    // With no window mapped there is no address to give, so the call throws instead of returning
    // null.
    EXPECT_THROW(archive.GetMappedMemory(), eArchiveMemmap);
    archive.WriteBytes("abcdef", 6);
    // Bytes 4 to 6 would be needed, but the six bytes end at 5; MapWindow does not extend the
    // archive.
    EXPECT_THROW(archive.MapWindow(4, 3), eArchiveMemmap);
    archive.MapWindow(2, 3);
    EXPECT_EQ(*static_cast<char*>(archive.GetMappedMemory()), 'c');
    EXPECT_THROW(archive.SetLength(4), eArchiveMemmap); // would cut the window
    EXPECT_EQ(archive.GetLength(), 6);

    // The window follows the bytes when the buffer moves.
    archive.SetLength(5000);
    // The address is asked for again after the growth, because one obtained earlier may point into
    // the old buffer.
    EXPECT_EQ(*static_cast<char*>(archive.GetMappedMemory()), 'c');

    // Unlike MapWindow, this call lengthens the archive to hold the window: 6000 + 10 = 6010.
    archive.MapWindowGrowing(6000, 10);
    EXPECT_EQ(archive.GetLength(), 6010);
    EXPECT_EQ(static_cast<uint8_t*>(archive.GetMappedMemory()), archive.GetBuffer() + 6000);
}
