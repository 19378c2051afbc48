/*
 * Reads files, directories and links through BackupRead as a run of records, one per stream, and
 * checks their ids, names, order and data. The tests built on Records compare the whole list, so a
 * missing, extra or misplaced record fails. The BackupSeek test calls the API directly, since it
 * has to stop in the middle of a record. Some tests need an NTFS volume or root, and name order is
 * also checked on CompareNtfsNames alone.
 */
#include "platform/ntfsnameorder.h"
#include "platform/uniquefd.h"
#include "platform/win32fs.h"
#include "platform/win32streams.h"
#include "tests/support/ntfsvolume.h"
#include "tests/support/testsupport.h"

#include <filesystem>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <linux/fs.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

// Each byte becomes one UTF-16 unit with no decoding, so only ASCII paths come through right.
TSTRING W(const std::string& s) { return TSTRING(s.begin(), s.end()); }

struct cRecord {
    DWORD id;
    std::string name; // narrowed
    std::string data;
    bool operator==(const cRecord& o) const { return id == o.id && name == o.name && data == o.data; }
};

// Prints the length instead of the data, which runs to 100000 bytes in one test. Records that
// differ only in content of equal length therefore print alike.
std::ostream& operator<<(std::ostream& os, const cRecord& r)
{
    return os << "{" << r.id << " '" << r.name << "' " << r.data.size() << " bytes}";
}

HANDLE Open(const std::string& path, DWORD flags = FILE_FLAG_BACKUP_SEMANTICS)
{
    return CreateFileW(W(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, flags, nullptr);
}

// The whole backup run of the object, read in pieces of the given size and
// split into its records.
std::vector<cRecord> Records(const std::string& path, DWORD piece, DWORD openFlags = FILE_FLAG_BACKUP_SEMANTICS)
{
    HANDLE h = Open(path, openFlags);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    std::string run;
    // BackupRead keeps its place in the run here between calls, so the same variable, null at
    // first, must go to each call up to the last one.
    LPVOID context = nullptr;
    std::vector<BYTE> buf(piece);
    for (;;) {
        // A successful call with no bytes marks the end of the run; a failing one that leaves the
        // count alone ends the loop too.
        DWORD got = 0;
        EXPECT_TRUE(BackupRead(h, buf.data(), piece, &got, FALSE, FALSE, &context)) << GetLastError();
        if (got == 0)
            break;
        run.append(reinterpret_cast<char*>(buf.data()), got);
    }
    // The abort call frees the context and must leave it null; it comes before CloseHandle because
    // it still takes the handle.
    EXPECT_TRUE(BackupRead(h, nullptr, 0, nullptr, TRUE, FALSE, &context));
    EXPECT_EQ(context, nullptr);
    CloseHandle(h);

    std::vector<cRecord> records;
    // Little-endian. The BYTE casts keep a char of 0x80 or more from being sign-extended over the
    // higher bytes.
    auto get32 = [&](size_t at) {
        return DWORD(BYTE(run[at])) | DWORD(BYTE(run[at + 1])) << 8 | DWORD(BYTE(run[at + 2])) << 16
               | DWORD(BYTE(run[at + 3])) << 24;
    };
    // A record is the id at 0, attributes at 4, the 64-bit data size at 8, the name size in bytes
    // at 16, the name at 20 and then the data, with no padding behind it. A stream s holding
    // "named" has a name of 8 units and takes 20 + 16 + 5 = 41 bytes.
    for (size_t at = 0; at < run.size();) {
        EXPECT_GE(run.size() - at, STREAM_ID_HEADER_SIZE);
        cRecord r;
        r.id = get32(at);
        uint64_t size = get32(at + 8) | uint64_t(get32(at + 12)) << 32;
        DWORD nameSize = get32(at + 16);
        // Keeps the low byte of each UTF-16 unit, so U+00F1 turns up as \xf1 and names beyond
        // U+00FF would lose their upper half.
        for (DWORD i = 0; i < nameSize; i += 2)
            r.name += run[at + 20 + i];
        r.data = run.substr(at + 20 + nameSize, size);
        records.push_back(r);
        at += 20 + nameSize + size;
    }
    return records;
}

// An attribute user.s is what a run shows as the stream :s:$DATA. A failed ASSERT returns from
// this helper only, and the calling test goes on.
void SetStream(const std::string& path, const char* name, const std::string& value)
{
    ASSERT_EQ(::lsetxattr(path.c_str(), (std::string("user.") + name).c_str(), value.data(), value.size(), 0), 0)
        << "extended attributes on " << path;
}

} // namespace

TEST(Win32Streams, DataStreamFirstThenNamedStreamsSortedByName)
{
    kvtest::cTempDir dir;
    std::string file = dir.WriteFile("f", "hello");
    // Set against the sorted order, so that the order of creation cannot pass for sorting.
    SetStream(file, "zeta", "last");
    SetStream(file, "alpha", "first stream");
    std::string empty = dir.WriteFile("e", "");
    SetStream(empty, "s", "x");
    std::string plain = dir.WriteFile("p", "data");
    std::string sub = dir.Join("d");
    std::filesystem::create_directory(sub);
    SetStream(sub, "dirstream", "on a directory");

    const std::vector<cRecord> withStreams = {{BACKUP_DATA, "", "hello"},
                                              {BACKUP_ALTERNATE_DATA, ":alpha:$DATA", "first stream"},
                                              {BACKUP_ALTERNATE_DATA, ":zeta:$DATA", "last"}};
    // The run is 25 + 56 + 46 = 127 bytes. Pieces of 1 and 7 split headers, names and data, 24
    // ends the first piece 4 bytes into the data, and 4096 takes it all in one call.
    for (DWORD piece : {1u, 7u, 24u, 4096u})
        EXPECT_EQ(Records(file, piece), withStreams) << "read in pieces of " << piece;
    // The unnamed stream comes even when it is empty, and alone without
    // named streams; a directory's is empty.
    EXPECT_EQ(Records(empty, 24), (std::vector<cRecord>{{BACKUP_DATA, "", ""}, {BACKUP_ALTERNATE_DATA, ":s:$DATA", "x"}}));
    EXPECT_EQ(Records(plain, 4096), (std::vector<cRecord>{{BACKUP_DATA, "", "data"}}));
    EXPECT_EQ(Records(sub, 4096),
              (std::vector<cRecord>{{BACKUP_DATA, "", ""}, {BACKUP_ALTERNATE_DATA, ":dirstream:$DATA", "on a directory"}}));
}

TEST(Win32Streams, SeekSkipsOnlyTheCurrentStreamsData)
{
    kvtest::cTempDir dir;
    std::string file = dir.WriteFile("f", std::string(10000, 'd'));
    SetStream(file, "s", "named");
    HANDLE h = Open(file);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    LPVOID context = nullptr;
    BYTE buf[64];
    DWORD got = 0, low = 0, high = 0;
    // Half of the 20-byte header, which leaves the context at a place where a seek has to be
    // refused.
    ASSERT_TRUE(BackupRead(h, buf, 10, &got, FALSE, FALSE, &context));
    EXPECT_FALSE(BackupSeek(h, 1, 0, &low, &high, &context)) << "inside the header";
    EXPECT_EQ(GetLastError(), ERROR_SEEK);
    ASSERT_TRUE(BackupRead(h, buf, 14, &got, FALSE, FALSE, &context)); // the header and 4 bytes of data
    // Asks for far more than is left. The seek stops at the end of this stream's data and returns
    // FALSE because it fell short, but still reports how far it went: 10000 - 4 = 9996.
    EXPECT_FALSE(BackupSeek(h, 0xFFFFFFFF, 0xFFFFFFFF, &low, &high, &context));
    EXPECT_EQ(low, 9996u);
    EXPECT_EQ(high, 0u);
    // Then the next record whole: header, ":s:$DATA" and the data.
    ASSERT_TRUE(BackupRead(h, buf, sizeof buf, &got, FALSE, FALSE, &context));
    EXPECT_EQ(got, 20u + 2 * 8 + 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf) + 36, 5), "named");
    ASSERT_TRUE(BackupRead(h, buf, sizeof buf, &got, FALSE, FALSE, &context));
    EXPECT_EQ(got, 0u);
    BackupRead(h, nullptr, 0, nullptr, TRUE, FALSE, &context);
    CloseHandle(h);

    LPVOID bogus = reinterpret_cast<LPVOID>(0x1234);
    EXPECT_FALSE(BackupRead(h, buf, 1, &got, FALSE, FALSE, &bogus)) << "a context the layer never made";
}

TEST(Win32Streams, LinkOpenedAsItselfReadsAsItsText)
{
    kvtest::cTempDir dir;
    std::string target = dir.WriteFile("target", "the target's data");
    SetStream(target, "s", "target stream");
    std::string link = dir.Join("link");
    ASSERT_EQ(::symlink("target", link.c_str()), 0);

    EXPECT_EQ(Records(link, 4096, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT),
              (std::vector<cRecord>{{BACKUP_DATA, "", "target"}}));
    HANDLE h = Open(link, FILE_FLAG_OPEN_REPARSE_POINT);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    BY_HANDLE_FILE_INFORMATION info;
    ASSERT_TRUE(GetFileInformationByHandle(h, &info));
    struct stat st;
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_EQ(info.dwFileAttributes, DWORD(FILE_ATTRIBUTE_REPARSE_POINT));
    EXPECT_EQ(info.nFileSizeLow, 6u);
    EXPECT_EQ((uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow, uint64_t(st.st_ino));
    EXPECT_EQ(info.dwVolumeSerialNumber, VolumeSerialOfDevice(st.st_dev));
    char text[16] = {};
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(h, text, sizeof text, &got, nullptr));
    EXPECT_EQ(std::string(text, got), "target");
    CloseHandle(h);

    // Without the flag the link is followed, as it always was.
    EXPECT_EQ(Records(link, 4096),
              (std::vector<cRecord>{{BACKUP_DATA, "", "the target's data"}, {BACKUP_ALTERNATE_DATA, ":s:$DATA", "target stream"}}));
}

TEST(Win32Streams, NtfsStreamsWithOneTooLargeForTheAttributeInterface)
{
    KV_REQUIRE_NTFS(volume, "streams_interface=windows");
    std::string file = volume.Join("f");
    std::string big(100000, '\0');
    // i * 7 alone repeats after 256 bytes; i / 251 shifts the pattern so that a piece from the
    // wrong place shows. Byte 0 is 0, while byte 256 is 1792 + 1, which leaves 1.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7 + i / 251);
    std::ofstream(file) << "main data";
    std::ofstream(file + ":big", std::ios::binary).write(big.data(), static_cast<std::streamsize>(big.size()));
    std::ofstream(file + ":small") << "small";
    // Streams are written by path as file:name under the first option, and read as user.*
    // attributes under the second.
    ASSERT_TRUE(volume.Remount("streams_interface=xattr"));

    // Bigger than the 64 KiB that Linux allows an attribute value, so the error is E2BIG; a
    // smaller buffer would only be told it is too small.
    std::vector<BYTE> probe(70000);
    ASSERT_LT(::getxattr(file.c_str(), "user.big", probe.data(), probe.size()), 0);
    ASSERT_EQ(errno, E2BIG) << "the attribute interface refuses the large stream";
    EXPECT_EQ(Records(file, 4096), (std::vector<cRecord>{{BACKUP_DATA, "", "main data"},
                                                         {BACKUP_ALTERNATE_DATA, ":big:$DATA", big},
                                                         {BACKUP_ALTERNATE_DATA, ":small:$DATA", "small"}}));
}

TEST(Win32Streams, NamesCompareAsNtfsKeepsThem)
{
    // The order is the sign of comparing a with b. "ab" and "AB" are equal once upcased, so the
    // units decide, and 0x61 is above 0x41. The emoji starts with the unit 0xD83D, below 0xFFFF,
    // though its code point is above.
    const struct {
        TSTRING a, b;
        int order;
    } cases[] = {
        {u"a", u"B", -1},          // upcased first
        {u"B", u"C", -1},
        {u"C", u"\u00f1", -1},     // N WITH TILDE upcases to U+00D1
        {u"z", u"\u00e9", -1},     // E WITH ACUTE upcases to U+00C9
        {u"\u00d1", u"\u00f1", -1}, // alike upcased: by code units
        {u"A", u"a", -1},
        {u"a", u"ab", -1},         // a start before the longer name
        {u"a!", u"ab", -1},
        {u"ab", u"AB", 1},
        {u"\U0001F600", u"\uFFFF", -1}, // by code units, not code points
        {u"same", u"same", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a.begin(), c.a.end()) + " / " + std::string(c.b.begin(), c.b.end()));
        auto sign = [](int v) { return (v > 0) - (v < 0); };
        EXPECT_EQ(sign(CompareNtfsNames(c.a, c.b, DefaultUpcaseTable())), c.order);
        EXPECT_EQ(sign(CompareNtfsNames(c.b, c.a, DefaultUpcaseTable())), -c.order);
    }
}

// Streams that differ in case or are not ASCII come in the order NTFS keeps
// them, on an NTFS volume (by its own upcase table) and elsewhere alike; a
// file of an NTFS volume has no other records.
TEST(Win32Streams, NamedStreamsInTheOrderNtfsKeepsTheirNames)
{
    const std::vector<cRecord> ordered = {{BACKUP_DATA, "", "main"},
                                          {BACKUP_ALTERNATE_DATA, ":a:$DATA", "2"},
                                          {BACKUP_ALTERNATE_DATA, ":B:$DATA", "1"},
                                          {BACKUP_ALTERNATE_DATA, ":C:$DATA", "3"},
                                          {BACKUP_ALTERNATE_DATA, ":\xf1:$DATA", "4"}};
    auto make = [](const std::string& file) {
        std::ofstream(file) << "main";
        for (auto [name, value] : {std::pair{"B", "1"}, {"a", "2"}, {"C", "3"}, {"\xc3\xb1", "4"}})
            SetStream(file, name, value);
    };
    kvtest::cTempDir dir;
    const std::string plain = dir.Join("f");
    make(plain);
    EXPECT_EQ(Records(plain, 4096), ordered);

    KV_REQUIRE_NTFS(volume);
    const std::string onVolume = volume.Join("f");
    make(onVolume);
    // ntfs-3g keeps Linux attributes of its own, which record nothing there.
    ::lsetxattr(onVolume.c_str(), "trusted.x", "1", 1, 0);
    ::lsetxattr(onVolume.c_str(), "security.x", "1", 1, 0);
    EXPECT_EQ(Records(onVolume, 7), ordered);
    struct stat st;
    ASSERT_EQ(::stat(onVolume.c_str(), &st), 0);
    std::shared_ptr<const tUpcaseTable> table = UpcaseTableOf(st.st_dev);
    // Equal contents at another address show that the table was made for the volume and is not the
    // built-in one.
    EXPECT_NE(table.get(), &DefaultUpcaseTable()) << "the volume's own table";
    EXPECT_EQ(*table, DefaultUpcaseTable()) << "mkntfs wrote the table a new volume gets";
}

namespace {

// Sets inode flags on an open file and puts back those it had when it goes,
// so that the directory can be removed.
class cInodeFlags {
public:
    explicit cInodeFlags(const std::string& path) : mFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
        ::ioctl(mFd.Get(), FS_IOC_GETFLAGS, &mFirst);
    }
    // The body runs before mFd is destroyed, so the descriptor is still open for the ioctl.
    ~cInodeFlags() { Set(mFirst); }
    // What the file system keeps for itself (extents, for one).
    int First() const { return mFirst; }
    // Replaces the whole set instead of adding to it, so a caller must pass the flags of First()
    // along to keep them. Returns false when the file system refuses.
    bool Set(int flags) { return ::ioctl(mFd.Get(), FS_IOC_SETFLAGS, &flags) == 0; }

private:
    cUniqueFd mFd;
    int mFirst = 0;
};

// Lowest byte first, with the zeros kept: FS_IMMUTABLE_FL | FS_NODUMP_FL is 0x10 | 0x40, giving 50
// 00 00 00.
std::string Le32(DWORD v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

} // namespace

// Off NTFS volumes the object's capabilities, security and trusted
// attributes and the inode flags chattr sets come between the data and the
// named streams, each a record named by what it is.
TEST(Win32Streams, LinuxAttributesAreRecordsOfTheirOwn)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "trusted.* and security.* attributes and the immutable flag need root";
    // Destruction runs in reverse, so flags, made later, drops the immutable flag before dir
    // removes the file.
    kvtest::cTempDir dir;
    const std::string file = dir.WriteFile("f", "data");
    // The attributes go on first; an immutable file takes no new ones.
    SetStream(file, "s", "stream");
    for (auto [name, value] : {std::pair{"trusted.t", "tv"}, {"security.x", "sv"}, {"user.a", "av"}})
        ASSERT_EQ(::lsetxattr(file.c_str(), name, value, std::strlen(value), 0), 0) << name;
    cInodeFlags flags(file);
    const int always = flags.First();
    if (!flags.Set(always | FS_IMMUTABLE_FL | FS_NODUMP_FL))
        GTEST_SKIP() << "the file system of " << dir.Path() << " keeps no inode flags";

    // The expected value leaves out the flags in always, though they are set on the file as well.
    EXPECT_EQ(Records(file, 5), (std::vector<cRecord>{{BACKUP_DATA, "", "data"},
                                                      {BACKUP_EA_DATA, "inode.flags", Le32(FS_IMMUTABLE_FL | FS_NODUMP_FL)},
                                                      {BACKUP_EA_DATA, "security.x", "sv"},
                                                      {BACKUP_EA_DATA, "trusted.t", "tv"},
                                                      {BACKUP_ALTERNATE_DATA, ":a:$DATA", "av"},
                                                      {BACKUP_ALTERNATE_DATA, ":s:$DATA", "stream"}}));
    // Flags the file system sets of its own give no record.
    ASSERT_TRUE(flags.Set(always));
    EXPECT_EQ(Records(file, 4096).size(), 5u);
}
