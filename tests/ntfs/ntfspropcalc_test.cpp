// The NTFS calculator on real files, on a real NTFS volume, and with the
// failures only a fake backend can show.
#include "core/archive.h"
#include "core/coreerrors.h"
#include "core/winutil.h"
#include "ntfs/ntfspackage.h"
#include "ntfs/ntfspropcalc.h"
#include "tests/support/faultbackend.h"
#include "platform/handles.h"
#include "platform/win32fs.h"
#include "platform/win32security.h"
#include "platform/win32streams.h"
#include "tests/ntfs/ntfstestutil.h"
#include "tests/support/ntfsvolume.h"
#include "tests/support/testsupport.h"
#include "platform/lebytes.h"

#include <cstring>
#include <fcntl.h>
#include <map>
#include <tuple>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace kvtest;
using P = cNTFSPropSet;

namespace {

// Widens byte by byte, so it holds for ASCII text: "ab" gives two units, but the UTF-8 pair c3 b1
// would also give two units where the stream's name has one. Names beyond ASCII are therefore
// passed as u"" literals.
TSTRING W(const std::string& s) { return TSTRING(s.begin(), s.end()); }

tRefHolder<cNTFSObject> Calc(const std::string& path, cErrorBucket* bucket, const cFCOPropVector& props = AllPropsOf<cNTFSPropSet>(),
                             int flags = 0)
{
    return Calculate(path, props, bucket, flags);
}

bool Valid(const cNTFSObject& fco, int i) { return fco.Props().GetValidVector().ContainsItem(i); }
// Undefined is not the opposite of valid: a property can be both, meaning it was handled but has
// no value for this object, as with the hashes of a directory.
bool Undefined(const cNTFSObject& fco, int i) { return fco.Props().GetUndefinedVector().ContainsItem(i); }

// The value's text, for comparisons that print well.
std::string Text(const cNTFSObject& fco, int i) { return Narrow(fco.GetPropSet()->GetPropAt(i)->AsString()); }

// The four hashes of some bytes, by property index of the data hashes
// (13 to 16) as their texts.
std::map<int, std::string> Hashes(const std::string& bytes)
{
    // The signatures must outlive the runner's work, since it is handed pointers to them and their
    // texts are read after it has finished.
    cSHASignature sha;
    cHAVALSignature haval;
    cMD5Signature md5;
    cCRC32Signature crc;
    cArchiveHashRunner runner;
    for (iSignature* s : std::initializer_list<iSignature*>{&sha, &haval, &md5, &crc})
        runner.AddSig(s);
    cMemoryArchive archive;
    archive.Write(bytes.data(), static_cast<int>(bytes.size()));
    // Rewinds after the write, so that the hashing starts at the first byte rather than behind the
    // last one.
    archive.Seek(0, cBidirArchive::BEGINNING);
    runner.CalculateSignatures(archive);
    return {{P::PROP_SHA, Narrow(sha.AsString())},
            {P::PROP_HAVAL, Narrow(haval.AsString())},
            {P::PROP_MD5, Narrow(md5.AsString())},
            {P::PROP_CRC32, Narrow(crc.AsString())}};
}

// A raw backup record.
std::string Record(DWORD id, const TSTRING& name, const std::string& data)
{
    // The 20-byte header has the id at 0, zero attributes at 4, a 64-bit little-endian data size
    // at 8 and the name's length in bytes at 16; the UTF-16LE name and the data follow. Stream "a"
    // holding "1" has the name ":a:$DATA", 8 units, so byte 16 is 16, byte 8 is 1 and the record
    // is 37 bytes long.
    std::string r(20, '\0');
    r[0] = static_cast<char>(id);
    uint64_t size = data.size();
    for (int i = 0; i < 8; ++i)
        r[8 + i] = static_cast<char>(size >> (8 * i));
    // Just the low byte of the length is written, here as for the id above, so a name may have at
    // most 127 units including the colons and $DATA.
    r[16] = static_cast<char>(2 * name.size());
    for (char16_t c : name)
        r += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    return r + data;
}

// The raw backup record of a named stream.
std::string StreamRecord(const TSTRING& name, const std::string& data)
{
    // The name in a record is the decorated form, and the hash covers it, so a bare "a" would give
    // a different digest.
    return Record(BACKUP_ALTERNATE_DATA, u":" + name + u":$DATA", data);
}
std::string StreamRecord(const std::string& name, const std::string& data) { return StreamRecord(W(name), data); }

void ExpectDataHashes(const cNTFSObject& fco, const std::string& data)
{
    for (auto& [index, text] : Hashes(data)) {
        // Validity comes first because the text of a value that was never computed proves nothing.
        // A failed ASSERT leaves this helper, not the test that called it.
        ASSERT_TRUE(Valid(fco, index)) << index;
        EXPECT_EQ(Text(fco, index), text) << index;
    }
}

void ExpectStreamHashes(const cNTFSObject& fco, const std::string& records)
{
    for (auto& [index, text] : Hashes(records)) {
        // The same four algorithms exist twice, once over the main data and once over the joined
        // stream records, so a data hash's index is translated to its stream counterpart.
        int streamIndex = index == P::PROP_SHA ? P::PROP_STREAM_SHA : index == P::PROP_HAVAL ? P::PROP_STREAM_HAVAL
                        : index == P::PROP_MD5 ? P::PROP_STREAM_MD5 : P::PROP_STREAM_CRC32;
        ASSERT_TRUE(Valid(fco, streamIndex)) << streamIndex;
        EXPECT_EQ(Text(fco, streamIndex), text) << streamIndex;
    }
}

// Whether this process can hold the privileges the calculator asks for.
bool Privileged() { return cWin32Util::AdjustPrivilege(u"SeBackupPrivilege", 0); }

// The descriptor as the calculator reads it (the SACL too where the process
// may read it).
std::vector<BYTE> Descriptor(const std::string& path, SECURITY_INFORMATION which)
{
    bool sacl = (which & SACL_SECURITY_INFORMATION) != 0;
    if (sacl)
        cWin32Util::AdjustPrivilege(u"SeSecurityPrivilege", cWin32Util::PRIVILEGE_ENABLE);
    // Turns the privilege off again when the function returns. The object lives to the end of the
    // function, so both reads below run with the privilege on.
    struct cOff {
        bool on;
        ~cOff()
        {
            if (on)
                cWin32Util::AdjustPrivilege(u"SeSecurityPrivilege", cWin32Util::PRIVILEGE_DISABLE);
        }
    } off{sacl};
    DWORD needed = 0;
    // The first call passes no buffer and serves to learn the size, so its failure is expected and
    // ignored; the second fills a buffer of exactly that size.
    GetFileSecurityW(W(path).c_str(), which, nullptr, 0, &needed);
    std::vector<BYTE> sd(needed);
    EXPECT_TRUE(GetFileSecurityW(W(path).c_str(), which, sd.data(), needed, &needed));
    return sd;
}

SECURITY_INFORMATION AllSecurity()
{
    // The SACL is requested just where the process can hold the privileges, because Windows
    // refuses the whole query otherwise. It also keeps the size comparable with the one the
    // calculator records.
    return OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION
           | (Privileged() ? DWORD(SACL_SECURITY_INFORMATION) : DWORD(0));
}

void SetStream(const std::string& path, const std::string& name, const std::string& value)
{
    // The stream is written as an extended attribute: stream "a" becomes "user.a". The l form acts
    // on a link itself, and the explicit size lets a value hold null bytes.
    ASSERT_EQ(::lsetxattr(path.c_str(), ("user." + name).c_str(), value.data(), value.size(), 0), 0) << name;
}

// Domain "1" stands for users and "2" for groups, so uid 1000 gives S-1-22-1-1000.
std::string SidTextOf(const char* domain, unsigned id) { return std::string("S-1-22-") + domain + "-" + std::to_string(id); }

} // namespace

TEST(NtfsPropCalc, FileOnAnOrdinaryDirectory)
{
    kvtest::cTempDir dir;
    std::string file = dir.WriteFile("file.txt", "hello");
    SetStream(file, "b", "22");
    SetStream(file, "a", "1");
    struct timespec times[2] = {{1100000000, 0}, {1200000000, 0}};
    // The array holds the access time first and the write time second; two different values would
    // expose a mix-up of the two properties.
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    struct stat st;
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);

    cCollectBucket bucket;
    tRefHolder<cNTFSObject> fco = Calc(file, &bucket);
    EXPECT_TRUE(bucket.posted.empty()) << bucket.Text();
    bool privileged = Privileged();
    for (int i = 0; i < P::PROP_COUNT; ++i) {
        // The four stream hashes, the stream count and the SACL are the properties that depend on
        // a privilege; the others must be valid for an ordinary user as well.
        bool needsPrivilege = (i >= P::PROP_STREAM_COUNT && i <= P::PROP_STREAM_CRC32) || i == P::PROP_SACL;
        EXPECT_EQ(Valid(*fco, i), !needsPrivilege || privileged) << i;
        EXPECT_FALSE(Undefined(*fco, i)) << i;
    }
    EXPECT_EQ(Text(*fco, P::PROP_OBJECT_TYPE), "File");
    for (int flag = P::PROP_DIRECTORY; flag <= P::PROP_TEMPORARY; ++flag)
        EXPECT_EQ(fco->Props().Flag(flag).GetValue(), 0) << flag;
    EXPECT_EQ(fco->Props().Size().GetValue(), 5u);
    EXPECT_EQ(Text(*fco, P::PROP_MSDOS_NAME), "file.txt") << "no short name: the name itself";
    EXPECT_EQ(fco->Props().Time(P::PROP_ACCESS_TIME).GetValue(), 1100000000);
    EXPECT_EQ(fco->Props().Time(P::PROP_WRITE_TIME).GetValue(), 1200000000);
    EXPECT_NE(fco->Props().Time(P::PROP_CREATE_TIME).GetValue(), 0);
    ExpectDataHashes(*fco, "hello");

    std::vector<BYTE> sd = Descriptor(file, AllSecurity());
    EXPECT_EQ(fco->Props().SdSize().GetValue(), static_cast<int32_t>(sd.size()));
    // The expected flag is masked out, so other control bits may be set without failing the test.
    EXPECT_EQ(fco->Props().SdControl().GetValue() & SE_SELF_RELATIVE, SE_SELF_RELATIVE);
    EXPECT_EQ(Text(*fco, P::PROP_OWNER), SidTextOf("1", st.st_uid));
    EXPECT_EQ(Text(*fco, P::PROP_GROUP), SidTextOf("2", st.st_gid));
    const cNT31ACL& dacl = fco->Props().Dacl();
    ASSERT_EQ(dacl.GetForm(), cNT31ACL::FORM_ENTRIES);
    ASSERT_EQ(dacl.GetSize(), 4) << "the mode, owner, group and everyone";
    EXPECT_EQ(Narrow(dacl.GetEntry(3)->GetSid().AsString()), "S-1-1-0");
    if (privileged) {
        EXPECT_EQ(fco->Props().StreamCount().GetValue(), 2);
        // The streams were created b first, yet a is expected first: the records are hashed in the
        // order of their names, not of their creation.
        ExpectStreamHashes(*fco, StreamRecord("a", "1") + StreamRecord("b", "22"));
        EXPECT_EQ(fco->Props().Sacl().GetForm(), cNT31ACL::FORM_ENTRIES);
        EXPECT_EQ(fco->Props().Sacl().GetEntryCount(), 0) << "Linux keeps no audit entries";
    }

    // Computed again into the same object, nothing grows.
    cNTFSPropCalc calc;
    calc.SetPropVector(AllPropsOf<cNTFSPropSet>());
    // The default mode leaves valid properties alone, which would make this second visit do
    // nothing to the DACL. Overwriting forces it to be read again; if the entries were appended
    // rather than replaced, the size would be 8 instead of 4.
    calc.SetExistingPropsMode(iFCOPropCalc::PROP_OVERWRITE);
    fco->AcceptVisitor(calc.GetVisitor());
    EXPECT_EQ(fco->Props().Dacl().GetSize(), 4);
}

// Streams whose names differ in case or are not ASCII are hashed in the
// order NTFS keeps them, on an ordinary directory and on an NTFS volume.
TEST(NtfsPropCalc, StreamsAreHashedInTheOrderNtfsKeepsTheirNames)
{
    if (!Privileged())
        GTEST_SKIP() << "the stream properties need the backup privilege (root)";
    // The expected order ignores case: a, B, C, then U+00F1. Sorting by plain code would put B
    // (0x42) and C (0x43) before a (0x61).
    const std::string records = StreamRecord(u"a", "2") + StreamRecord(u"B", "1") + StreamRecord(u"C", "3")
                                + StreamRecord(u"\u00f1", "4");
    auto check = [&](const std::string& file) {
        std::ofstream(file) << "main";
        // Created in yet another order, so that neither creation order nor byte order can pass by
        // chance. The last name is given in UTF-8 and must reach the record as the single unit
        // 00f1.
        for (auto [name, value] : {std::pair{"B", "1"}, {"a", "2"}, {"C", "3"}, {"\xc3\xb1", "4"}})
            SetStream(file, name, value);
        cCollectBucket bucket;
        tRefHolder<cNTFSObject> fco = Calc(file, &bucket);
        EXPECT_TRUE(bucket.posted.empty()) << bucket.Text();
        EXPECT_EQ(fco->Props().StreamCount().GetValue(), 4);
        ExpectStreamHashes(*fco, records);
    };
    kvtest::cTempDir dir;
    {
        SCOPED_TRACE("an ordinary directory");
        check(dir.Join("f"));
    }
    KV_REQUIRE_NTFS(volume);
    SCOPED_TRACE("an NTFS volume");
    check(volume.Join("f"));
}

TEST(NtfsPropCalc, DirectoriesLinksAndEmptyFiles)
{
    kvtest::cTempDir dir;
    std::string sub = dir.Join("sub");
    std::filesystem::create_directory(sub);
    std::string link = dir.Join("link");
    // The target does not exist, so a calculator that followed the link would find nothing to
    // read. Its text is 19 characters long, the size expected below.
    ASSERT_EQ(::symlink("sub/../../elsewhere", link.c_str()), 0);
    std::string empty = dir.WriteFile("empty", "");
    SetStream(empty, "s", "after an empty data stream");

    cCollectBucket bucket;
    tRefHolder<cNTFSObject> d = Calc(sub, &bucket);
    EXPECT_EQ(Text(*d, P::PROP_OBJECT_TYPE), "Directory");
    EXPECT_EQ(d->Props().Flag(P::PROP_DIRECTORY).GetValue(), 1);
    // These are the four data hashes and the four stream hashes. For a directory they are marked
    // undefined, so they count as valid, while the stream count checked after the loop is left not
    // valid.
    for (int i : {13, 14, 15, 16, 18, 19, 20, 21}) {
        EXPECT_TRUE(Valid(*d, i)) << i;
        EXPECT_TRUE(Undefined(*d, i)) << i;
    }
    EXPECT_FALSE(Valid(*d, P::PROP_STREAM_COUNT));

    tRefHolder<cNTFSObject> l = Calc(link, &bucket);
    EXPECT_EQ(Text(*l, P::PROP_OBJECT_TYPE), "File") << "a link is an object of its own, never followed";
    EXPECT_EQ(l->Props().Size().GetValue(), 19u) << "the length of the link's text";
    ExpectDataHashes(*l, "sub/../../elsewhere");
    EXPECT_EQ(Text(*l, P::PROP_MSDOS_NAME), "link");

    tRefHolder<cNTFSObject> e = Calc(empty, &bucket);
    // An empty file still has real hashes, those of zero bytes, which sets it apart from a
    // directory.
    ExpectDataHashes(*e, "");
    if (Privileged()) {
        EXPECT_EQ(e->Props().StreamCount().GetValue(), 1);
        ExpectStreamHashes(*e, StreamRecord("s", "after an empty data stream"));
        std::string none = dir.WriteFile("none", "x");
        tRefHolder<cNTFSObject> n = Calc(none, &bucket);
        // Without streams the count is a real 0, but the hashes are undefined rather than the
        // hashes of no bytes.
        EXPECT_EQ(n->Props().StreamCount().GetValue(), 0);
        for (int i : {18, 19, 20, 21})
            EXPECT_TRUE(Undefined(*n, i)) << i;
    }
    EXPECT_TRUE(bucket.posted.empty()) << bucket.Text();
}

TEST(NtfsPropCalc, LargePosixAclsGiveLargeDescriptorsAndDigests)
{
    kvtest::cTempDir dir;
    // Adds read entries for users 20000 and up in one call: two users give "u:20000:r,u:20001:r".
    // An empty result means setfacl failed, and the test is then skipped.
    auto withUsers = [&](const std::string& name, int users) {
        std::string file = dir.WriteFile(name, "x");
        std::string spec;
        for (int i = 0; i < users; ++i)
            spec += (i ? "," : "") + std::string("u:") + std::to_string(20000 + i) + ":r";
        if (!Shell("setfacl -m '" + spec + "' '" + file + "'"))
            return std::string();
        return file;
    };
    // The two sizes lie on either side of 2048 bytes. An entry for a named user takes 24 bytes, 8
    // and a 16-byte SID: 60 of them make 1440, well below, while 85 make 2040, which with the
    // 8-byte header reaches 2048 before the four basic entries are added.
    std::string sixty = withUsers("sixty", 60), many = withUsers("many", 85);
    if (sixty.empty() || many.empty())
        GTEST_SKIP() << "setfacl is missing or the file system keeps no POSIX ACLs (Debian acl)";

    cCollectBucket bucket;
    tRefHolder<cNTFSObject> a = Calc(sixty, &bucket);
    EXPECT_GT(a->Props().SdSize().GetValue(), 1024) << "read through a buffer of its own";
    EXPECT_EQ(a->Props().SdSize().GetValue(), static_cast<int32_t>(Descriptor(sixty, AllSecurity()).size()));
    const cNT31ACL& dacl = a->Props().Dacl();
    ASSERT_EQ(dacl.GetForm(), cNT31ACL::FORM_ENTRIES);
    // The 60 named users come on top of the four entries a plain file has.
    EXPECT_EQ(dacl.GetSize(), 64);
    EXPECT_LE(dacl.GetAclSize(), 2048);
    // Named users follow the mode and owner entries, so the first of them is at index 2.
    EXPECT_EQ(Narrow(dacl.GetEntry(2)->GetSid().AsString()), "S-1-22-1-20000");

    tRefHolder<cNTFSObject> b = Calc(many, &bucket);
    // A reference into b, which must stay alive for both comparisons below.
    const cNT31ACL& digest = b->Props().Dacl();
    EXPECT_EQ(digest.GetForm(), cNT31ACL::FORM_DIGEST);
    EXPECT_GT(digest.GetAclSize(), 2048);
    EXPECT_EQ(Text(*b, P::PROP_DACL).size(), 22u);
    tRefHolder<cNTFSObject> again = Calc(many, &bucket);
    EXPECT_EQ(again->Props().Dacl().Compare(&digest, iFCOProp::OP_EQ), iFCOProp::CMP_TRUE);
    // Changes the rights of a user already listed, so the number of entries stays the same and the
    // digest has to reflect the content, not just the size.
    ASSERT_TRUE(Shell("setfacl -m u:20001:rw '" + many + "'"));
    tRefHolder<cNTFSObject> changed = Calc(many, &bucket);
    EXPECT_EQ(changed->Props().Dacl().Compare(&digest, iFCOProp::OP_EQ), iFCOProp::CMP_FALSE);
    EXPECT_TRUE(bucket.posted.empty()) << bucket.Text();
}

TEST(NtfsPropCalc, TreeOnAnNtfsVolume)
{
    // With this interface a path such as "file:summary" opens a stream, which is how the test
    // creates them. The later remount switches to extended attributes, through which the streams
    // are then seen.
    KV_REQUIRE_NTFS(volume, "streams_interface=windows");
    std::string docs = volume.Join("Docs");
    std::filesystem::create_directory(docs);
    std::string report = docs + "/Quarterly Report.txt";
    // Longer than 65536 bytes, so the size in the record needs a third byte: 70000 is 0x11170,
    // stored as 70 11 01.
    std::string big(70000, 'b');
    std::ofstream(report) << "figures";
    std::ofstream(report + ":summary") << "short";
    std::ofstream(report + ":zz big", std::ios::binary) << big;
    std::string plain = volume.Join("plain");
    std::ofstream(plain) << "plain data";
    // Each file above was written through a temporary that closed at the end of its statement, so
    // the test holds none of them open when the volume is remounted.
    ASSERT_TRUE(volume.Remount("streams_interface=xattr"));

    // Changed attributes, a short name, times of the volume's own and a
    // descriptor of our making.
    DWORD attributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM
                       | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE;
    BYTE bytes[4];
    le::Put32(bytes, attributes);
    ASSERT_EQ(::lsetxattr(report.c_str(), "system.ntfs_attrib", bytes, 4, 0), 0);
    // The length 12 is that of the name without its terminating null.
    ASSERT_EQ(::lsetxattr(report.c_str(), "system.ntfs_dos_name", "QUARTE~1.TXT", 12, 0), 0);
    PSID admins = nullptr, system = nullptr, everyone = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(u"S-1-5-32-544", &admins));
    ASSERT_TRUE(ConvertStringSidToSidW(u"S-1-5-18", &system));
    ASSERT_TRUE(ConvertStringSidToSidW(u"S-1-1-0", &everyone));
    // Starts with the 8-byte ACL header; its size and entry count are filled in after the entries
    // have been appended.
    std::vector<BYTE> acl(8);
    acl[0] = ACL_REVISION;
    for (auto [type, sid, mask] : {std::tuple{ACCESS_DENIED_ACE_TYPE, everyone, DWORD(FILE_WRITE_DATA)},
                                   std::tuple{ACCESS_ALLOWED_ACE_TYPE, admins, DWORD(FILE_ALL_ACCESS)}}) {
        // An entry is 8 bytes of type, flags, size and mask, then the SID. Everyone's SID has 12
        // bytes and the Administrators' 16, giving entries of 20 and 24, and 8 + 20 + 24 is the
        // size of 52 expected in the DACL's text.
        std::vector<BYTE> ace(8 + GetLengthSid(sid));
        ace[0] = type;
        ace[1] = OBJECT_INHERIT_ACE;
        ace[2] = static_cast<BYTE>(ace.size());
        std::memcpy(&ace[4], &mask, 4);
        std::memcpy(&ace[8], sid, GetLengthSid(sid));
        acl.insert(acl.end(), ace.begin(), ace.end());
    }
    acl[2] = static_cast<BYTE>(acl.size());
    // Must match the number of entries in the loop's list.
    acl[4] = 2;
    std::vector<BYTE> sd = MakeSelfRelativeSecurityDescriptor(admins, system, nullptr, false,
                                                              reinterpret_cast<PACL>(acl.data()), true);
    ASSERT_TRUE(SetFileSecurityW(W(report).c_str(), OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION
                                                        | DACL_SECURITY_INFORMATION, sd.data()));
    // The SIDs were allocated by the conversion calls and may go now: the entries hold copies and
    // the descriptor has already been applied.
    LocalFree(admins);
    LocalFree(system);
    LocalFree(everyone);

    cCollectBucket bucket;
    tRefHolder<cNTFSObject> fco = Calc(report, &bucket);
    EXPECT_TRUE(bucket.posted.empty()) << bucket.Text();
    const std::pair<int, DWORD> flags[] = {{P::PROP_ARCHIVE, 1}, {P::PROP_HIDDEN, 1}, {P::PROP_SYSTEM, 1},
                                           {P::PROP_READONLY, 1}, {P::PROP_TEMPORARY, 1}, {P::PROP_OFFLINE, 1},
                                           {P::PROP_COMPRESSED, 0}, {P::PROP_DIRECTORY, 0}};
    for (auto [index, value] : flags)
        EXPECT_EQ(fco->Props().Flag(index).GetValue(), static_cast<int32_t>(value)) << index;
    // The size is that of the main data, 7 bytes of "figures"; the 70000 bytes in a stream do not
    // count.
    EXPECT_EQ(fco->Props().Size().GetValue(), 7u);
    EXPECT_EQ(Text(*fco, P::PROP_MSDOS_NAME), "QUARTE~1.TXT");
    ExpectDataHashes(*fco, "figures");
    EXPECT_EQ(Text(*fco, P::PROP_OWNER), "S-1-5-32-544");
    EXPECT_EQ(Narrow(fco->Props().Owner().GetAccountName()), "BUILTIN\\Administrators");
    EXPECT_EQ(Text(*fco, P::PROP_GROUP), "S-1-5-18");
    EXPECT_EQ(Text(*fco, P::PROP_DACL), "Revision 2, Size: 52, Number of ACEs: 2\n"
                                        "Deny:  Everyone (S-1-1-0)\n   Mask:0x00000002 Flags: Oi\n"
                                        "Allow: BUILTIN\\Administrators (S-1-5-32-544)\n   Mask:0x001f01ff Flags: Oi");
    // Read back from the volume instead of using the bytes passed in, because the stored
    // descriptor can differ from them, for one by holding a SACL.
    std::vector<BYTE> now = Descriptor(report, AllSecurity());
    EXPECT_EQ(fco->Props().SdSize().GetValue(), static_cast<int32_t>(now.size()));
    WORD control;
    DWORD revision;
    ASSERT_TRUE(GetSecurityDescriptorControl(now.data(), &control, &revision));
    EXPECT_EQ(fco->Props().SdControl().GetValue(), control);

    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesExW(W(report).c_str(), GetFileExInfoStandard, &data));
    // Turns 100 ns steps since 1601 into whole seconds since 1970: 10000000 steps past the
    // subtracted offset give 1. The subtraction is unsigned, so it holds for times from 1970 on.
    auto seconds = [](const FILETIME& t) {
        return static_cast<int64_t>(((uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime) - 116444736000000000ULL) / 10000000);
    };
    EXPECT_EQ(fco->Props().Time(P::PROP_CREATE_TIME).GetValue(), seconds(data.ftCreationTime));
    EXPECT_EQ(fco->Props().Time(P::PROP_WRITE_TIME).GetValue(), seconds(data.ftLastWriteTime));
    if (Privileged()) {
        EXPECT_EQ(fco->Props().StreamCount().GetValue(), 2);
        ExpectStreamHashes(*fco, StreamRecord("summary", "short") + StreamRecord("zz big", big));
    }

    tRefHolder<cNTFSObject> d = Calc(docs, &bucket);
    EXPECT_EQ(Text(*d, P::PROP_OBJECT_TYPE), "Directory");
    EXPECT_EQ(Text(*d, P::PROP_MSDOS_NAME), "Docs");
    tRefHolder<cNTFSObject> p = Calc(plain, &bucket);
    EXPECT_EQ(p->Props().Flag(P::PROP_ARCHIVE).GetValue(), 1) << "NTFS sets the archive bit on a new file";
    EXPECT_EQ(p->Props().Flag(P::PROP_HIDDEN).GetValue(), 0);
    // rfind with position 0 returns 0 just when the text begins with the prefix, so this asserts
    // that the owner is not one derived from a Unix id.
    EXPECT_NE(Text(*p, P::PROP_OWNER).rfind("S-1-22-", 0), 0u) << "the volume's own owner";
    EXPECT_TRUE(bucket.posted.empty()) << bucket.Text();
}

TEST(NtfsPropCalc, RefusedPrivilegesArePostedOnceAndLeaveSaclAndStreams)
{
    kvtest::cTempDir dir;
    std::string file = dir.WriteFile("f", "data");
    cCollectBucket bucket;
    {
        // Declared before the calculators, so it is destroyed after them and they never outlive
        // the backend they asked.
        cFaultSecurityBackend fake;
        fake.RefuseAllPrivileges();
        cNTFSPropCalc first;
        cNTFSPropCalc second;
        // Both calculators live through the loop, which is the point: the second shares the
        // refusal the first met, so one error per privilege is posted, not two. Calc would not do
        // here, as its calculator is gone when it returns.
        for (cNTFSPropCalc* calc : {&first, &second}) {
            calc->SetPropVector(AllPropsOf<cNTFSPropSet>());
            calc->SetErrorBucket(&bucket);
            tRefHolder<cNTFSObject> fco = AdoptRef(new cNTFSObject(NTFSName(file)));
            fco->AcceptVisitor(calc->GetVisitor());
            EXPECT_FALSE(Valid(*fco, P::PROP_SACL));
            for (int i = P::PROP_STREAM_COUNT; i <= P::PROP_STREAM_CRC32; ++i)
                EXPECT_FALSE(Valid(*fco, i)) << i;
            EXPECT_TRUE(Valid(*fco, P::PROP_DACL));
            EXPECT_TRUE(Valid(*fco, P::PROP_MD5));
        }
        EXPECT_EQ(bucket.Count<eNTFSPropCalcSecnamePriv>(), 1);
        EXPECT_EQ(bucket.Count<eNTFSPropCalcBackupPriv>(), 1);
        EXPECT_EQ(bucket.posted.size(), 2u) << bucket.Text();
        EXPECT_TRUE(bucket.AllNonFatal());
    }
    // Once every calculator is gone the next one asks again, and every
    // calculator alive then shares what it got.
    if (!IsRoot())
        GTEST_SKIP() << "the privileges themselves need root";
    // The fake and its two calculators went out of scope above, so the refusal must not stick:
    // these ask the real system.
    cNTFSPropCalc one, two;
    for (cNTFSPropCalc* calc : {&one, &two}) {
        calc->SetPropVector(AllPropsOf<cNTFSPropSet>());
        tRefHolder<cNTFSObject> fco = AdoptRef(new cNTFSObject(NTFSName(file)));
        fco->AcceptVisitor(calc->GetVisitor());
        EXPECT_TRUE(Valid(*fco, P::PROP_SACL));
        EXPECT_TRUE(Valid(*fco, P::PROP_STREAM_COUNT));
    }
}

TEST(NtfsPropCalc, FailuresArePostedAndOnlyTheirOwnPropertiesStayInvalid)
{
    kvtest::cTempDir dir;
    std::string file = dir.WriteFile("f", std::string(10000, 'z'));

    // One injected failure, with the property numbers it must cost and some it must leave intact.
    struct cCase {
        const char* call;
        DWORD code;
        const TCHAR* posted; // the call the error names
        std::vector<int> invalid;
        std::vector<int> valid;
    };
    const cCase cases[] = {
        {"GetFileSecurityW", ERROR_ACCESS_DENIED, u"GetFileSecurity", {11, 12, 25, 26, 27, 28}, {9, 15, 10}},
        {"GetAclInformation", ERROR_INVALID_ACL, u"GetAclInformation", {27}, {11, 25, 26, 15}},
    };
    for (const cCase& c : cases) {
        cFaultSecurityBackend fake;
        // A single failure of GetAclInformation costs one property and lets later calls succeed,
        // whereas GetFileSecurityW is given -1 instead of a count of one.
        fake.Fail(c.call, c.code, c.call == std::string("GetAclInformation") ? 1 : -1);
        cCollectBucket bucket;
        tRefHolder<cNTFSObject> fco = Calc(file, &bucket);
        // Errors of other types may precede the injected one, so the test counts eWin32 and looks
        // at the last error posted.
        ASSERT_GE(bucket.posted.size(), 1u) << c.call;
        EXPECT_TRUE(bucket.AllNonFatal());
        EXPECT_EQ(bucket.Count<eWin32>(), 1) << bucket.Text();
        EXPECT_NE(bucket.posted.back().msg.find(c.posted), TSTRING::npos) << bucket.Text();
        for (int i : c.invalid)
            EXPECT_FALSE(Valid(*fco, i)) << c.call << " " << i;
        for (int i : c.valid)
            EXPECT_TRUE(Valid(*fco, i)) << c.call << " " << i;
    }

    // A file that cannot be opened for its data, and one whose data fails
    // half way: no hash is valid, the rest is computed.
    for (const char* call : {"CreateFileW", "ReadFile"}) {
        cFaultFileBackend fake;
        // The open fails at once, but ReadFile passes once first, so some data has already reached
        // the hashes and a partial result must not be marked valid. One failure is enough: the
        // later open for the streams succeeds.
        fake.Fail(call, ERROR_READ_FAULT, 1, call == std::string("ReadFile") ? 1 : 0);
        cCollectBucket bucket;
        tRefHolder<cNTFSObject> fco = Calc(file, &bucket);
        EXPECT_EQ(bucket.posted.size(), 1u) << call << ": " << bucket.Text();
        EXPECT_TRUE(bucket.AllNonFatal());
        for (int i : {13, 14, 15, 16})
            EXPECT_FALSE(Valid(*fco, i)) << call << " " << i;
        EXPECT_TRUE(Valid(*fco, P::PROP_MSDOS_NAME));
        EXPECT_TRUE(Valid(*fco, P::PROP_DACL));
        EXPECT_EQ(Valid(*fco, P::PROP_STREAM_COUNT), Privileged()) << call;
    }

    // Streams that cannot be read whole: no stream property at all.
    if (Privileged()) {
        SetStream(file, "s", "stream data");
        cFaultFileBackend fake;
        // Two calls pass and the third fails, in the middle of the streams; the count of 3 below
        // shows that reading stops there.
        fake.Fail("BackupRead", ERROR_FILE_TOO_LARGE, 1, 2);
        cCollectBucket bucket;
        size_t handles = OpenHandleCount();
        tRefHolder<cNTFSObject> fco = Calc(file, &bucket);
        EXPECT_EQ(OpenHandleCount(), handles) << "the file and the backup context are released";
        ASSERT_EQ(bucket.posted.size(), 1u) << bucket.Text();
        EXPECT_NE(bucket.posted[0].msg.find(u"BackupRead failed for"), TSTRING::npos) << bucket.Text();
        for (int i = P::PROP_STREAM_COUNT; i <= P::PROP_STREAM_CRC32; ++i)
            EXPECT_FALSE(Valid(*fco, i)) << i;
        EXPECT_TRUE(Valid(*fco, P::PROP_CRC32));
        EXPECT_EQ(fake.Count("BackupRead"), 3) << "the second record's name failed";
    }

    // Attributes that cannot be read end the visit with one error.
    cFaultFsBackend fs;
    fs.Fail("GetFileAttributesExW", ERROR_ACCESS_DENIED, 1, 1); // the iterator's read passes
    cCollectBucket bucket;
    tRefHolder<cNTFSObject> fco = Calc(file, &bucket);
    ASSERT_EQ(bucket.posted.size(), 1u) << bucket.Text();
    EXPECT_NE(bucket.posted[0].msg.find(u"GetFileAttributesEx failed for"), TSTRING::npos) << bucket.Text();
    EXPECT_NE(bucket.posted[0].msg.find(W(dir.Path().substr(dir.Path().rfind('/') + 1) + "\\f")), TSTRING::npos)
        << "names the object";
    cFCOPropVector valid = fco->Props().GetValidVector();
    // The type and the directory flag were set by the type step before the calculator ran, so they
    // are taken out of this copy before checking that nothing else is valid.
    valid.RemoveItem(P::PROP_OBJECT_TYPE);
    valid.RemoveItem(P::PROP_DIRECTORY);
    EXPECT_TRUE(valid.IsEmpty());
}

TEST(NtfsPropCalc, ExistingPropertiesTypeZeroAndAccessTimes)
{
    kvtest::cTempDir dir;
    std::string file = dir.WriteFile("f", "some data");
    cCollectBucket bucket;

    // Mode 1 leaves what is valid.
    tRefHolder<cNTFSObject> fco = AdoptRef(new cNTFSObject(NTFSName(file)));
    // Deliberately wrong, as the file has 9 bytes: if 777 survives, the calculator did not touch
    // the size. The undefined SHA must survive too, since undefined also counts as already
    // settled.
    fco->Props().Size().SetValue(777);
    fco->Props().SetDefined(P::PROP_SIZE);
    fco->Props().SetUndefined(P::PROP_SHA);
    cNTFSPropCalc calc;
    calc.SetPropVector(AllPropsOf<cNTFSPropSet>());
    calc.SetErrorBucket(&bucket);
    EXPECT_EQ(calc.GetExistingPropsMode(), iFCOPropCalc::PROP_LEAVE);
    fco->AcceptVisitor(calc.GetVisitor());
    EXPECT_EQ(fco->Props().Size().GetValue(), 777u);
    EXPECT_TRUE(Undefined(*fco, P::PROP_SHA));
    EXPECT_TRUE(Valid(*fco, P::PROP_MD5));

    // An object whose type could not be read gets nothing.
    tRefHolder<cNTFSObject> invalid = AdoptRef(new cNTFSObject(NTFSName(file)));
    invalid->Props().ObjectType().SetValue(P::TYPE_INVALID);
    invalid->Props().SetDefined(P::PROP_OBJECT_TYPE);
    invalid->AcceptVisitor(calc.GetVisitor());
    cFCOPropVector valid = invalid->Props().GetValidVector();
    valid.RemoveItem(P::PROP_OBJECT_TYPE);
    EXPECT_TRUE(valid.IsEmpty());

    // With flag 1 the access time is what it was before the data was read.
    struct timespec times[2] = {{1000000000, 0}, {UTIME_OMIT, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    tRefHolder<cNTFSObject> kept = Calc(file, &bucket, AllPropsOf<cNTFSPropSet>(), cNTFSPropCalc::CALC_KEEP_ACCESS_TIME);
    EXPECT_EQ(kept->Props().Time(P::PROP_ACCESS_TIME).GetValue(), 1000000000);
    struct stat st;
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    // Checks the file itself, not just the property: reading the data must leave the access time
    // on disk as it was.
    EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
    EXPECT_TRUE(bucket.posted.empty()) << bucket.Text();
}
