// The NTFS genre over an ordinary Linux tree (the temporary directory's file
// system, ext4 or tmpfs): the same names in every locale, a name holding a
// backslash walked, hashed and checked, the whole mode in the descriptor, and
// errors that name their object.
#include "core/winutil.h"
#include "fco/fcocompare.h"
#include "ntfs/ntfsdatasourceiter.h"
#include "ntfs/ntfsnames.h"
#include "ntfs/ntfspropcalc.h"
#include "platform/win32security.h"
#include "tests/ntfs/ntfstestutil.h"
#include "tests/support/faultbackend.h"
#include "tests/support/ntfsvolume.h"
#include "tests/support/serialtest.h"
#include "tests/support/testsupport.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace kvtest;
using P = cNTFSPropSet;

namespace {

// Every object below the start, by its full name, in the walk's order.
void Walk(iFCODataSourceIter& it, std::vector<TSTRING>& names)
{
    for (it.SeekBegin(); !it.Done(); it.Next()) {
        names.push_back(it.GetName().AsString());
        if (it.CreateFCO() && it.CanDescend()) {
            std::unique_ptr<iFCODataSourceIter> child = it.CreateCopy();
            child->Descend();
            Walk(*child, names);
        }
    }
}

std::vector<TSTRING> WalkedNames(const std::string& start, cCollectBucket& bucket)
{
    cNTFSDataSourceIter it;
    it.SetErrorBucket(&bucket);
    it.SeekToFCO(NTFSName(start), false);
    it.CreateFCO();
    std::vector<TSTRING> names;
    if (!it.Done() && it.CanDescend()) {
        it.Descend();
        Walk(it, names);
    }
    return names;
}

std::string MakeDir(const cTempDir& dir, const std::string& name)
{
    const std::string path = dir.Join(name);
    EXPECT_EQ(::mkdir(path.c_str(), 0700), 0);
    return path;
}

TSTRING Leaf(const TSTRING& name) { return name.substr(name.find_last_of(u'\\') + 1); }


} // namespace

// One tree, one set of names: a database made from cron in the C locale is
// checked from a UTF-8 shell without a name changing.
TEST(NtfsLinuxTree, NamesAreTheSameInEveryLocale)
{
    const char* const locales[] = {"C", "C.UTF-8", "en_US.UTF-8", "zh_CN.GBK"};
    for (const char* locale : locales)
        if (!HaveLocale(locale))
            GTEST_SKIP() << "locale " << locale << " is not installed (scripts/install-deps generates it)";
    UseNTFSGenre();
    cTempDir dir;
    dir.WriteFile("plain", "1");
    dir.WriteFile("caf\xC3\xA9", "2");
    dir.WriteFile("\xD6\xD0\xCE\xC4", "3"); // GBK bytes: no UTF-8
    dir.WriteFile("a\\b", "4");
    MakeDir(dir, "sub dir");
    dir.WriteFile("sub dir/\xE6\x97\xA5", "5");

    std::vector<TSTRING> first;
    for (const char* locale : locales) {
        SCOPED_TRACE(locale);
        cScopedLocale scope(locale);
        cCollectBucket bucket;
        std::vector<TSTRING> names = WalkedNames(dir.Path(), bucket);
        EXPECT_TRUE(bucket.posted.empty()) << bucket.Text();
        if (first.empty())
            first = names;
        EXPECT_EQ(names, first);
    }
    std::vector<TSTRING> leaves;
    for (const TSTRING& name : first)
        leaves.push_back(Leaf(name));
    // Sorted by the fold of names: case and locale play no part.
    EXPECT_EQ(leaves, (std::vector<TSTRING>{TSTRING{u'a', 0xE85C, u'b'}, u"caf\u00E9", u"plain", u"sub dir", u"\u65E5",
                                            TSTRING{0xE8D6, 0xE8D0, 0xE8CE, 0xE8C4}}));
}

// A backslash in a name hides nothing: the object is walked, hashed, shown
// escaped, recorded and checked like any other.
TEST(NtfsLinuxTree, ANameWithABackslashIsWatched)
{
    UseNTFSGenre();
    cTempDir dir;
    const std::string path = dir.WriteFile("a\\b", "watched");
    cCollectBucket bucket;
    std::vector<TSTRING> names = WalkedNames(dir.Path(), bucket);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(bucket.posted.empty()) << bucket.Text();

    tRefHolder<cNTFSObject> live = Calculate(path, AllPropsOf<cNTFSPropSet>(), &bucket);
    EXPECT_TRUE(bucket.posted.empty()) << bucket.Text();
    EXPECT_EQ(live->GetName().AsString(), names[0]);
    EXPECT_EQ(live->Props().Size().GetValue(), 7u);
    ASSERT_TRUE(live->Props().GetValidVector().ContainsItem(P::PROP_MD5));
    const TSTRING shown = cNTFSNameTranslator::GetInstance().ToStringDisplay(live->GetName());
    EXPECT_NE(shown.find(u"a\\xe85cb"), TSTRING::npos) << Narrow(shown);

    // Recorded, then checked against the live object before and after a
    // change of its contents.
    tRefHolder<cNTFSObject> stored = ReadTypedRef<cNTFSObject>(WriteTyped(live.Get()));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->GetName().AsString(), names[0]);
    cFCOCompare compare(AllPropsOf<cNTFSPropSet>());
    EXPECT_EQ(compare.Compare(stored.Get(), live.Get()), cFCOCompare::EQUAL);
    dir.WriteFile("a\\b", "changed");
    live = Calculate(path, AllPropsOf<cNTFSPropSet>(), &bucket);
    EXPECT_NE(compare.Compare(stored.Get(), live.Get()) & cFCOCompare::UNEQUAL, 0u);
    EXPECT_TRUE(compare.GetUnequalProps().ContainsItem(P::PROP_MD5));
}

// Each special bit of the mode, set and cleared, changes the recorded DACL,
// whose first entry carries the whole mode: an access-denied entry that
// denies nothing, for S-1-5-88-3-MODE.
TEST(NtfsLinuxTree, EverySpecialBitChangesTheDacl)
{
    UseNTFSGenre();
    const struct {
        const char* what;
        mode_t bit;
        bool directory;
    } cases[] = {
        {"set-user-id", S_ISUID, false},
        {"set-group-id on a file", S_ISGID, false},
        {"set-group-id on a directory", S_ISGID, true},
        {"sticky", S_ISVTX, true},
    };
    cFCOPropVector dacl(32);
    dacl.AddItem(P::PROP_DACL);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cTempDir dir;
        const std::string path = c.directory ? MakeDir(dir, "d") : dir.WriteFile("f", "x");
        const mode_t plain = c.directory ? 0775 : 0755;
        auto daclWith = [&](mode_t mode) {
            EXPECT_EQ(::chmod(path.c_str(), mode), 0);
            cCollectBucket bucket;
            tRefHolder<cNTFSObject> fco = Calculate(path, dacl, &bucket);
            EXPECT_TRUE(bucket.posted.empty()) << bucket.Text();
            return fco;
        };
        tRefHolder<cNTFSObject> before = daclWith(plain);
        tRefHolder<cNTFSObject> with = daclWith(plain | c.bit);
        tRefHolder<cNTFSObject> after = daclWith(plain);
        cFCOCompare compare(dacl);
        EXPECT_EQ(compare.Compare(before.Get(), with.Get()), cFCOCompare::UNEQUAL);
        EXPECT_EQ(compare.Compare(before.Get(), after.Get()), cFCOCompare::EQUAL);

        const cNT31ACL& list = with->Props().Dacl();
        ASSERT_EQ(list.GetForm(), cNT31ACL::FORM_ENTRIES);
        ASSERT_GE(list.GetSize(), 4);
        const cNT31ACE* mode = list.GetEntry(0);
        EXPECT_EQ(mode->GetType(), ACCESS_DENIED_ACE_TYPE);
        EXPECT_EQ(mode->GetMask(), 0u);
        EXPECT_EQ(Narrow(mode->GetSid().AsString()), "S-1-5-88-3-" + std::to_string(plain | c.bit));
    }
}

// In a sticky directory only the owner may delete what others made: the
// group's and Everyone's entries lose the delete-child right.
TEST(NtfsLinuxTree, AStickyDirectoryLeavesDeletingToTheOwner)
{
    UseNTFSGenre();
    cTempDir dir;
    const std::string path = MakeDir(dir, "shared");
    cFCOPropVector dacl(32);
    dacl.AddItem(P::PROP_DACL);
    for (mode_t mode : {mode_t(0777), mode_t(01777)}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        cCollectBucket bucket;
        tRefHolder<cNTFSObject> fco = Calculate(path, dacl, &bucket);
        const cNT31ACL& list = fco->Props().Dacl();
        ASSERT_EQ(list.GetSize(), 4) << "the mode, owner, group and Everyone";
        const bool sticky = (mode & S_ISVTX) != 0;
        EXPECT_NE(list.GetEntry(1)->GetMask() & FILE_DELETE_CHILD, 0u) << "the owner";
        for (int i : {2, 3})
            EXPECT_EQ((list.GetEntry(i)->GetMask() & FILE_DELETE_CHILD) != 0, !sticky) << i;
        EXPECT_NE(list.GetEntry(3)->GetMask() & FILE_WRITE_DATA, 0u) << "writing stays";
    }
}

// An object that cannot be read is named in the error it posts: a FIFO is
// not hashed, and its error says which object it is.
TEST(NtfsLinuxTree, TheErrorOfAFifoNamesIt)
{
    UseNTFSGenre();
    cTempDir dir;
    const std::string fifo = dir.Join("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    cCollectBucket bucket;
    tRefHolder<cNTFSObject> fco = Calculate(fifo, AllPropsOf<cNTFSPropSet>(), &bucket);
    ASSERT_EQ(bucket.posted.size(), 1u) << bucket.Text();
    EXPECT_EQ(bucket.posted[0].id, eArchiveNotRegularFile::ErrorId());
    EXPECT_TRUE(bucket.AllNonFatal());
    const TSTRING name = cNTFSNameTranslator::GetInstance().ToStringDisplay(NTFSName(fifo));
    EXPECT_NE(bucket.posted[0].text.find(name), TSTRING::npos) << bucket.Text();
    EXPECT_FALSE(fco->Props().GetValidVector().ContainsItem(P::PROP_MD5));
    EXPECT_TRUE(fco->Props().GetValidVector().ContainsItem(P::PROP_DACL));
}

namespace {

// Each object of a walk below the start, computed with every property by
// one calculator, by its full name.
std::map<TSTRING, tRefHolder<cNTFSObject>> WalkedObjects(const std::string& start, cCollectBucket& bucket)
{
    std::map<TSTRING, tRefHolder<cNTFSObject>> objects;
    cNTFSPropCalc calc;
    calc.SetPropVector(AllPropsOf<cNTFSPropSet>());
    calc.SetErrorBucket(&bucket);
    cNTFSDataSourceIter it;
    it.SetErrorBucket(&bucket);
    it.SeekToFCO(NTFSName(start), false);
    it.CreateFCO();
    it.Descend();
    for (it.SeekBegin(); !it.Done(); it.Next()) {
        tRefHolder<cNTFSObject> fco = RefCast<cNTFSObject>(it.CreateFCO());
        if (!fco)
            continue;
        fco->AcceptVisitor(calc.GetVisitor());
        objects[fco->GetName().AsString()] = fco;
    }
    return objects;
}

// Each walked object has the values, and the same valid properties, as the
// object of its name below the directory read alone (the access time aside:
// reading the data may move it).
void ExpectWhatNamesRead(const std::map<TSTRING, tRefHolder<cNTFSObject>>& walked, const std::string& dir)
{
    cFCOPropVector compared = AllPropsOf<cNTFSPropSet>();
    compared.RemoveItem(P::PROP_ACCESS_TIME);
    cFCOCompare compare(compared);
    for (const auto& [name, listed] : walked) {
        SCOPED_TRACE(Narrow(name));
        cCollectBucket alone;
        tRefHolder<cNTFSObject> named = Calculate(dir + "/" + Narrow(Leaf(name)), AllPropsOf<cNTFSPropSet>(), &alone);
        EXPECT_EQ(compare.Compare(named.Get(), listed.Get()) & cFCOCompare::UNEQUAL, 0u);
        for (int i = 0; i < cNTFSPropSet::PROP_COUNT; ++i) {
            EXPECT_FALSE(compare.GetUnequalProps().ContainsItem(i)) << "unequal " << i;
            EXPECT_EQ(named->Props().GetValidVector().ContainsItem(i), listed->Props().GetValidVector().ContainsItem(i))
                << "valid in one only " << i;
        }
    }
}

} // namespace

// A listed file is opened once for its descriptor, data and streams, and a
// walk reads just what the same objects give when each is asked for by name.
TEST(NtfsLinuxTree, AWalkOpensEachFileOnceAndReadsWhatNamesRead)
{
    UseNTFSGenre();
    cTempDir dir;
    const std::string file = dir.WriteFile("file", std::string(20000, 'f'));
    ::lsetxattr(file.c_str(), "user.stream", "named", 5, 0); // kept where the file system keeps them
    dir.WriteFile("empty", "");
    MakeDir(dir, "dir");
    ASSERT_EQ(::symlink("file", dir.Join("link").c_str()), 0);
    ASSERT_EQ(::mkfifo(dir.Join("fifo").c_str(), 0600), 0);

    cCollectBucket bucket;
    std::map<TSTRING, tRefHolder<cNTFSObject>> walked;
    int opens = 0, byName = 0;
    {
        cFaultFileBackend files;
        cFaultSecurityBackend security;
        walked = WalkedObjects(dir.Path(), bucket);
        opens = files.Count("CreateFileW");
        byName = security.Count("GetFileSecurityW");
    }
    ASSERT_EQ(walked.size(), 5u);
    // The file, the empty file and the link once each; the FIFO is opened,
    // refused, and read by name as any object that is not listed is (for
    // its hashes, which it has none of, and its streams); the directory is
    // read by name, and so is a link's descriptor.
    const bool streams = cWin32Util::AdjustPrivilege(u"SeBackupPrivilege", 0);
    EXPECT_EQ(opens, 3 + 2 + (streams ? 1 : 0)) << bucket.Text();
    EXPECT_EQ(byName, 3) << "the directory, the FIFO and the link";
    EXPECT_EQ(bucket.Count(eArchiveNotRegularFile::ErrorId()), 1) << bucket.Text();

    ExpectWhatNamesRead(walked, dir.Path());
}

// What was listed is what is read: a file replaced by another after the
// listing is not hashed in its place.
TEST(NtfsLinuxTree, AFileReplacedAfterItsListingIsNotHashed)
{
    UseNTFSGenre();
    cTempDir dir;
    dir.WriteFile("f", "the file listed");
    cCollectBucket bucket;
    cNTFSPropCalc calc;
    calc.SetPropVector(AllPropsOf<cNTFSPropSet>());
    calc.SetErrorBucket(&bucket);
    cNTFSDataSourceIter it;
    it.SetErrorBucket(&bucket);
    it.SeekToFCO(NTFSName(dir.Join("f")), true);
    ASSERT_TRUE(it.SeekTo(u"f"));
    tRefHolder<iFCO> fco = it.CreateFCO();
    ASSERT_NE(fco, nullptr);
    std::rename(dir.WriteFile("other", "another file").c_str(), dir.Join("f").c_str());
    fco->AcceptVisitor(calc.GetVisitor());
    ASSERT_EQ(bucket.posted.size(), 1u) << bucket.Text();
    EXPECT_EQ(bucket.posted[0].id, eArchiveOpen::ErrorId());
    const TSTRING name = cNTFSNameTranslator::GetInstance().ToStringDisplay(NTFSName(dir.Join("f")));
    EXPECT_NE(bucket.posted[0].text.find(name), TSTRING::npos) << bucket.Text();
    EXPECT_FALSE(fco->GetPropSet()->GetValidVector().ContainsItem(P::PROP_MD5));
}

// On an NTFS volume too the walk reads what names read: the volume's own
// attributes, short names, descriptors and streams.
TEST(NtfsLinuxTree, AWalkOfAnNtfsVolumeReadsWhatNamesRead)
{
    KV_REQUIRE_NTFS(volume);
    UseNTFSGenre();
    // Below the volume's root, which a walk from outside would not enter.
    const std::string top = volume.Join("Top");
    ASSERT_EQ(::mkdir(top.c_str(), 0755), 0);
    const std::string file = top + "/Quarterly Report.txt";
    std::ofstream(file) << "figures";
    ASSERT_EQ(::lsetxattr(file.c_str(), "user.summary", "short", 5, 0), 0);
    ASSERT_EQ(::lsetxattr(file.c_str(), "system.ntfs_dos_name", "QUARTE~1.TXT", 12, 0), 0);
    PSID admins = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(u"S-1-5-32-544", &admins));
    cAclBuilder acl;
    acl.Add(ACCESS_ALLOWED_ACE_TYPE, 0, FILE_ALL_ACCESS,
            std::vector<BYTE>(static_cast<BYTE*>(admins), static_cast<BYTE*>(admins) + GetLengthSid(admins)));
    std::vector<BYTE> dacl = acl.Finish();
    std::vector<BYTE> sd =
        MakeSelfRelativeSecurityDescriptor(admins, admins, nullptr, false, reinterpret_cast<PACL>(dacl.data()), true);
    ASSERT_TRUE(SetFileSecurityW(NTFSName(file).AsString().c_str(),
                                 OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                 sd.data()));
    LocalFree(admins);
    ASSERT_EQ(::mkdir((top + "/Docs").c_str(), 0755), 0);

    cCollectBucket bucket;
    std::map<TSTRING, tRefHolder<cNTFSObject>> walked = WalkedObjects(top, bucket);
    EXPECT_TRUE(bucket.posted.empty()) << bucket.Text();
    ASSERT_EQ(walked.count(NTFSName(file).AsString()), 1u);
    cNTFSObject& listed = *walked[NTFSName(file).AsString()];
    EXPECT_EQ(Narrow(listed.Props().MsDosName().GetValue()), "QUARTE~1.TXT");
    EXPECT_EQ(Narrow(listed.Props().Owner().AsString()), "S-1-5-32-544");

    ExpectWhatNamesRead(walked, top);
}

// Whatever call fails while an object is read, by its name or as a walk
// lists it, the error posted says which object it was.
TEST(NtfsLinuxTree, EveryErrorPostedWhileReadingAnObjectNamesIt)
{
    UseNTFSGenre();
    cTempDir dir;
    const std::string file = dir.WriteFile("report", std::string(20000, 'r'));
    const TSTRING shown = cNTFSNameTranslator::GetInstance().ToStringDisplay(NTFSName(file));
    const bool streams = cWin32Util::AdjustPrivilege(u"SeBackupPrivilege", 0);
    const struct {
        const char* call;
        bool walked; // as a walk lists it, else by name
        int skip;    // the calls that pass first
    } cases[] = {
        {"GetFileAttributesExW", false, 0}, // the read of its type
        {"GetFileAttributesExW", false, 1}, // the calculator's
        {"FindFirstFileW", false, 0},       {"GetFileSecurityW", false, 0},
        {"CreateFileW", false, 0},          {"ReadFile", false, 0},
        {"BackupRead", false, 0},           {"GetKernelObjectSecurity", true, 0},
        {"ReadFile", true, 0},              {"BackupRead", true, 0},
    };
    for (const auto& c : cases) {
        const std::string call = c.call;
        if (call == "BackupRead" && !streams)
            continue;
        SCOPED_TRACE(call + (c.walked ? " in a walk" : " by name"));
        cFaultFileBackend files;
        cFaultFsBackend fs;
        cFaultSecurityBackend security;
        const bool isFile = call == "CreateFileW" || call == "ReadFile" || call == "BackupRead";
        const bool isSecurity = call == "GetFileSecurityW" || call == "GetKernelObjectSecurity";
        cFaultPlan& plan = isFile ? static_cast<cFaultPlan&>(files)
                                  : isSecurity ? static_cast<cFaultPlan&>(security) : static_cast<cFaultPlan&>(fs);
        plan.Fail(call, ERROR_READ_FAULT, 1, c.skip);
        cCollectBucket bucket;
        if (c.walked)
            EXPECT_EQ(WalkedObjects(dir.Path(), bucket).size(), 1u);
        else
            Calculate(file, AllPropsOf<cNTFSPropSet>(), &bucket);
        ASSERT_FALSE(bucket.posted.empty());
        for (const auto& posted : bucket.posted)
            EXPECT_NE(posted.text.find(shown), TSTRING::npos) << Narrow(posted.text);
    }
}
