#include "platform/win32fs.h"
#include "platform/win32streams.h"
#include "tests/support/ntfsvolume.h"
#include "tests/support/testsupport.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

TSTRING W(const std::string& s) { return TSTRING(s.begin(), s.end()); }

struct cRecord {
    DWORD id;
    std::string name; // narrowed
    std::string data;
    bool operator==(const cRecord& o) const { return id == o.id && name == o.name && data == o.data; }
};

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
    LPVOID context = nullptr;
    std::vector<BYTE> buf(piece);
    for (;;) {
        DWORD got = 0;
        EXPECT_TRUE(BackupRead(h, buf.data(), piece, &got, FALSE, FALSE, &context)) << GetLastError();
        if (got == 0)
            break;
        run.append(reinterpret_cast<char*>(buf.data()), got);
    }
    EXPECT_TRUE(BackupRead(h, nullptr, 0, nullptr, TRUE, FALSE, &context));
    EXPECT_EQ(context, nullptr);
    CloseHandle(h);

    std::vector<cRecord> records;
    auto get32 = [&](size_t at) {
        return DWORD(BYTE(run[at])) | DWORD(BYTE(run[at + 1])) << 8 | DWORD(BYTE(run[at + 2])) << 16
               | DWORD(BYTE(run[at + 3])) << 24;
    };
    for (size_t at = 0; at < run.size();) {
        EXPECT_GE(run.size() - at, STREAM_ID_HEADER_SIZE);
        cRecord r;
        r.id = get32(at);
        uint64_t size = get32(at + 8) | uint64_t(get32(at + 12)) << 32;
        DWORD nameSize = get32(at + 16);
        for (DWORD i = 0; i < nameSize; i += 2)
            r.name += run[at + 20 + i];
        r.data = run.substr(at + 20 + nameSize, size);
        records.push_back(r);
        at += 20 + nameSize + size;
    }
    return records;
}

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
    ASSERT_TRUE(BackupRead(h, buf, 10, &got, FALSE, FALSE, &context));
    EXPECT_FALSE(BackupSeek(h, 1, 0, &low, &high, &context)) << "inside the header";
    EXPECT_EQ(GetLastError(), ERROR_SEEK);
    ASSERT_TRUE(BackupRead(h, buf, 14, &got, FALSE, FALSE, &context)); // the header and 4 bytes of data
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
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7 + i / 251);
    std::ofstream(file) << "main data";
    std::ofstream(file + ":big", std::ios::binary).write(big.data(), static_cast<std::streamsize>(big.size()));
    std::ofstream(file + ":small") << "small";
    ASSERT_TRUE(volume.Remount("streams_interface=xattr"));

    std::vector<BYTE> probe(70000);
    ASSERT_LT(::getxattr(file.c_str(), "user.big", probe.data(), probe.size()), 0);
    ASSERT_EQ(errno, E2BIG) << "the attribute interface refuses the large stream";
    EXPECT_EQ(Records(file, 4096), (std::vector<cRecord>{{BACKUP_DATA, "", "main data"},
                                                         {BACKUP_ALTERNATE_DATA, ":big:$DATA", big},
                                                         {BACKUP_ALTERNATE_DATA, ":small:$DATA", "small"}}));
}
