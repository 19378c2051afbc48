/*
 * Pins down the stored form of a file header and what happens when it is damaged. Headers travel
 * through a serializer over a memory archive, so tests can compare exact bytes on writing and feed
 * in hand-made ones on reading. Reading must be all or nothing: a header that fails to load keeps
 * its former ID, version and baggage. The ID tests cover the limit of 255 bytes in narrow form,
 * which depends on the locale in force.
 */
#include "core/corepackage.h"
#include "core/coreerrors.h"
#include "core/fileheader.h"
#include "core/serializerimpl.h"
#include "tests/core/bytes_testutil.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

using kvtest::Contents;
using kvtest::Fill;
using kvtest::Hex;

namespace {

// Returns just the bytes the header wrote, as the archive starts out empty.
std::string WriteHeader(const cFileHeader& header)
{
    cMemoryArchive archive;
    cSerializerImpl serializer(&archive, cSerializerImpl::S_WRITE, u"db.dat");
    header.Write(&serializer);
    return Contents(archive);
}

// Lets exceptions through to the caller, and the header is passed by reference, so a test can see
// what it holds after a failed read.
void ReadHeader(cFileHeader& header, const std::string& bytes)
{
    cMemoryArchive archive;
    Fill(archive, bytes);
    cSerializerImpl serializer(&archive, cSerializerImpl::S_READ, u"db.dat");
    header.Read(&serializer, 0);
}

// In order: magic (4 bytes), header version 1 (4), ID length 2 (2) and "ab", version 0x02020000
// (4), encoding 1 (2), baggage length 0 (4). Numbers are stored high byte first.
const char* const kHeaderAb = "78 F9 BE B3  00 00 00 01  00 02 61 62  02 02 00 00  00 01  00 00 00 00";

} // namespace

TEST(FileHeader, WritesTheHeaderByteForByte)
{
    cFileHeader header;
    header.SetId(cFileHeaderID(u"ab"));
    header.SetVersion(0x2020000);
    header.SetEncoding(1);
    EXPECT_EQ(WriteHeader(header), Hex(kHeaderAb));

    // Baggage only changes the last length field and is appended raw after it; the fields before
    // it stay the same.
    header.GetBaggage().WriteBytes("xyz", 3);
    EXPECT_EQ(WriteHeader(header), Hex("78 F9 BE B3  00 00 00 01  00 02 61 62  02 02 00 00  00 01  00 00 00 03") + "xyz");
}

TEST(FileHeader, ReadsBackIdVersionEncodingAndBaggage)
{
    cFileHeader written;
    written.SetId(cFileHeaderID(u"cFCODatabaseFile"));
    written.SetVersion(7);
    written.SetEncoding(2);
    // 0xFFFF bytes is the largest baggage a header may carry. The bytes run through 0 to 255
    // repeatedly, so zero bytes and values above 127 are covered, and lost or shifted data shows.
    std::string baggage(0xFFFF, '\0');
    for (size_t i = 0; i < baggage.size(); ++i)
        baggage[i] = static_cast<char>(i);
    written.GetBaggage().WriteBytes(baggage.data(), static_cast<int>(baggage.size()));

    cFileHeader read;
    // Longer than the stored baggage, 0x20000 against 0xFFFF bytes, so a read that merely
    // overwrote the front would leave a tail and fail the length check.
    read.GetBaggage().WriteBytes(std::string(0x20000, 'o').data(), 0x20000); // replaced by what is stored
    ReadHeader(read, WriteHeader(written));
    EXPECT_TRUE(read.GetId().IsEqual(cFileHeaderID(u"cFCODatabaseFile")));
    EXPECT_FALSE(read.GetId().IsEqual(cFileHeaderID(u"cFCOReport")));
    EXPECT_EQ(read.GetVersion(), 7);
    EXPECT_EQ(read.GetEncoding(), 2);
    EXPECT_EQ(read.GetBaggage().GetLength(), 0xFFFF);
    // After a read the baggage stands at its start, ready for its consumer without a seek.
    EXPECT_EQ(read.GetBaggage().GetPosition(), 0);
    EXPECT_EQ(Contents(read.GetBaggage()), baggage);

    // Stored header versions 0 and 1 are both read.
    std::string versionZero = Hex(kHeaderAb);
    // Bytes 4 to 7 hold the header version, so changing the last of them turns 1 into 0.
    versionZero[7] = 0;
    ReadHeader(read, versionZero);
    // The same object still held 0xFFFF bytes from the read above; empty stored baggage must clear
    // them.
    EXPECT_EQ(read.GetBaggage().GetLength(), 0);
    EXPECT_EQ(read.GetId().GetText(), "ab");
}

TEST(FileHeader, BaggageOver0xFFFFIsNotWritten)
{
    cFileHeader header;
    // One byte over the limit. The size is checked before anything is written, so the archive
    // stays empty and does not end up with half a header.
    header.GetBaggage().SetLength(0x10000);
    cMemoryArchive archive;
    cSerializerImpl serializer(&archive, cSerializerImpl::S_WRITE, u"db.dat");
    EXPECT_THROW(header.Write(&serializer), eSerializerOutputStreamFmt);
    EXPECT_EQ(archive.GetLength(), 0);
}

// Damaged headers: each raises the system's error, and the header read
// into keeps what it held.
TEST(FileHeader, DamagedHeadersAreRefused)
{
    // The first two are both format errors and differ in their message: the file's name, or a
    // fixed text for an ID length out of range. The third means the data ended before a field was
    // complete.
    enum Expect { kFormatNamingFile, kBadId, kEOF };
    struct Row {
        const char* what;
        const char* bytes;
        Expect expect;
    } rows[] = {
        {"wrong magic", "78 F9 BE B4  00 00 00 01  00 00  00 00 00 00  00 00  00 00 00 00", kFormatNamingFile},
        {"header version 2", "78 F9 BE B3  00 00 00 02  00 00  00 00 00 00  00 00  00 00 00 00", kFormatNamingFile},
        {"ID length 256", "78 F9 BE B3  00 00 00 01  01 00 61", kBadId},
        {"negative ID length", "78 F9 BE B3  00 00 00 01  ff ff 61", kBadId},
        {"baggage length 0x10000", "78 F9 BE B3  00 00 00 01  00 00  00 00 00 00  00 00  00 01 00 00", kFormatNamingFile},
        {"negative baggage length", "78 F9 BE B3  00 00 00 01  00 00  00 00 00 00  00 00  ff ff ff ff", kFormatNamingFile},
        {"empty file", "", kEOF},
        {"short magic", "78 F9 BE", kEOF},
        {"ID text ends early", "78 F9 BE B3  00 00 00 01  00 05 61 62", kEOF},
        {"baggage ends early", "78 F9 BE B3  00 00 00 01  00 00  00 00 00 00  00 00  00 00 00 04 61 62", kEOF},
        {"no encoding", "78 F9 BE B3  00 00 00 01  00 00  00 00 00 00", kEOF},
    };
    // The rows with a bad length supply fewer bytes than it claims, or none, yet expect a format
    // error and not the end of the file: a length must be checked before the data it announces is
    // read. For example 01 00 is 256, one over the limit, with a single byte of text behind it.
    for (const Row& row : rows) {
        // A fresh header for each row, so that one row's damage cannot hide another's.
        cFileHeader header;
        header.SetId(cFileHeaderID(u"old"));
        header.SetVersion(3);
        header.GetBaggage().WriteBytes("kept", 4);
        try {
            ReadHeader(header, Hex(row.bytes));
            ADD_FAILURE() << row.what << ": accepted";
        } catch (const eSerializerInputStreamFmt& e) {
            EXPECT_NE(row.expect, kEOF) << row.what;
            EXPECT_EQ(e.GetMessageText(), row.expect == kBadId ? u"File Header ID invalid" : u"db.dat") << row.what;
        } catch (const eArchiveEOF&) {
            EXPECT_EQ(row.expect, kEOF) << row.what;
        }
        EXPECT_EQ(header.GetId().GetText(), "old") << row.what;
        EXPECT_EQ(header.GetVersion(), 3) << row.what;
        EXPECT_EQ(Contents(header.GetBaggage()), "kept") << row.what;
    }
}

TEST(FileHeaderID, HoldsAtMost255NarrowBytes)
{
    cFoundationPackage::GetInstance(); // sets the program's locale once, before the test's own
    kvtest::cScopedLocale c("C");
    cFileHeaderID id;
    id.AssignText(TSTRING(255, u'a').c_str());
    EXPECT_EQ(id.GetText().size(), 255u);
    EXPECT_THROW(id.AssignText(TSTRING(256, u'b').c_str()), eCharacter);
    EXPECT_THROW(id.AssignText(u"caf\u00e9"), eCharacterEncoding); // no narrow form in the C locale
    // Both refused texts must leave the earlier 255 letters in place.
    EXPECT_EQ(id.GetText(), std::string(255, 'a'));
}

TEST(FileHeaderID, CountsBytesNotCharacters)
{
    cFoundationPackage::GetInstance();
    KV_USE_LOCALE(utf8, "en_US.UTF-8");
    cFileHeaderID id;
    // In UTF-8 the accented letter takes two bytes, so 126 of them and "abc" make 252 + 3 = 255,
    // which just fits.
    id.AssignText((TSTRING(126, u'\u00e9') + u"abc").c_str());
    EXPECT_EQ(id.GetText().size(), 255u);
    // Only 128 characters, but 256 bytes, so it is refused.
    EXPECT_THROW(id.AssignText(TSTRING(128, u'\u00e9').c_str()), eCharacter);
}
