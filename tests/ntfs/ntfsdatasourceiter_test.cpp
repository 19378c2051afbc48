// Walking the live file system with the NTFS genre's iterator.
#include "core/coreerrors.h"
#include "ntfs/ntfsdatasourceiter.h"
#include "platform/drivemap.h"
#include "tests/support/faultbackend.h"
#include "tests/ntfs/ntfstestutil.h"
#include "tests/support/ntfsvolume.h"
#include "tests/support/testsupport.h"

#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace kvtest;
using P = cNTFSPropSet;

namespace {

// Collects the short names of the level the iterator stands on. SeekBegin rewinds first, so the
// answer does not depend on where the iterator stood; afterwards it stands past the last entry,
// and the caller must seek before making an object from it.
std::vector<std::string> Peers(iFCODataSourceIter& it)
{
    std::vector<std::string> names;
    for (it.SeekBegin(); !it.Done(); it.Next())
        names.push_back(Narrow(it.GetShortName()));
    return names;
}

// Holds a drive map for one scope. The destructor runs even when a failed ASSERT returns early, so
// a test's own map is not left set for the tests after it.
struct cDrives {
    explicit cDrives(const std::string& map) { SetDriveMap(map.c_str()); }
    ~cDrives() { SetDriveMap(nullptr); }
};

} // namespace

TEST(NtfsDataSourceIter, WalkListsWhatIsThereAndFollowsNothing)
{
    kvtest::cTempDir dir;
    dir.WriteFile("b file", "x");
    std::filesystem::create_directory(dir.Join("A dir"));
    dir.WriteFile("A dir/inner", "y");
    ASSERT_EQ(::symlink("A dir", dir.Join("c link").c_str()), 0);
    dir.WriteFile("back\\slash", "z");

    UseNTFSGenre();
    cCollectBucket bucket;
    cNTFSDataSourceIter it;
    it.SetErrorBucket(&bucket);
    EXPECT_FALSE(it.IsCaseSensitive());
    it.SeekToFCO(NTFSName(dir.Path()), false);
    ASSERT_FALSE(it.Done());
    tRefHolder<iFCO> top = it.CreateFCO();
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->GetCaps() & iFCO::CAP_CAN_HAVE_CHILDREN, uint32_t(iFCO::CAP_CAN_HAVE_CHILDREN));
    top.Reset();
    ASSERT_TRUE(it.CanDescend());
    it.Descend();
    // The backslash of a name is no separator: U+E85C, walked like any other.
    EXPECT_EQ(Peers(it), (std::vector<std::string>{"A dir", "b file", "back\\slash", "c link"}));
    EXPECT_TRUE(bucket.posted.empty()) << bucket.Text();
    EXPECT_TRUE(bucket.AllNonFatal());

    // Peers left the iterator at its end, and "a DIR", sought next, sorts before "c link": SeekTo
    // has to search the whole listing, not just onward from the current place.
    ASSERT_TRUE(it.SeekTo(u"c link"));
    tRefHolder<iFCO> link = it.CreateFCO();
    ASSERT_NE(link, nullptr);
    // The link is described as itself: its target is a directory, yet its type is a file.
    EXPECT_EQ(dynamic_cast<cNTFSObject*>(link.Get())->Props().ObjectType().GetValue(), P::TYPE_FILE);
    EXPECT_FALSE(it.CanDescend()) << "a link to a directory is not entered";
    link.Reset();
    // On disk the name is "A dir". The seek ignores case, in keeping with IsCaseSensitive
    // answering false above.
    ASSERT_TRUE(it.SeekTo(u"a DIR"));
    tRefHolder<iFCO> sub = it.CreateFCO(); // the type is read when the object is handed out
    ASSERT_NE(sub, nullptr);
    sub.Reset();
    ASSERT_TRUE(it.CanDescend());
    // The copy takes over the current place, "A dir", so its Descend lists what that directory
    // holds.
    std::unique_ptr<iFCODataSourceIter> copy(it.CreateCopy());
    copy->Descend();
    EXPECT_EQ(Peers(*copy), (std::vector<std::string>{"inner"}));
}

TEST(NtfsDataSourceIter, MissingUnreadableAndVanishedObjects)
{
    kvtest::cTempDir dir;
    std::string file = dir.WriteFile("file", "x");
    UseNTFSGenre();
    cCollectBucket bucket;
    cNTFSDataSourceIter it;
    it.SetErrorBucket(&bucket);

    it.SeekToFCO(NTFSName(dir.Join("missing")), false);
    EXPECT_TRUE(it.Done()) << "no object for what does not exist";

    // Listed, then gone before its object was made.
    it.SeekToFCO(NTFSName(file), true);
    ASSERT_TRUE(it.SeekTo(u"file"));
    ASSERT_EQ(::unlink(file.c_str()), 0);
    // Only what CreateFCO posts is to be counted below, so anything the earlier seeks posted is
    // dropped.
    bucket.posted.clear();
    EXPECT_EQ(it.CreateFCO(), nullptr);
    EXPECT_EQ(bucket.posted.size(), 1u) << bucket.Text();

    // Attributes that cannot be read: type 0 and nothing else.
    dir.WriteFile("other", "y");
    {
        // The fault lasts for the seek alone. CreateFCO runs after the block, when the file could
        // be read again, and still gives the invalid type: the failed read is remembered from the
        // seek.
        cFaultFsBackend fs;
        fs.Fail("GetFileAttributesExW", ERROR_ACCESS_DENIED);
        it.SeekToFCO(NTFSName(dir.Join("other")), false);
        ASSERT_FALSE(it.Done());
    }
    tRefHolder<iFCO> fco = it.CreateFCO();
    ASSERT_NE(fco, nullptr);
    cFCOPropVector valid = fco->GetPropSet()->GetValidVector();
    EXPECT_TRUE(valid.ContainsItem(P::PROP_OBJECT_TYPE));
    // With the type taken out, an empty vector proves that no other property was marked valid.
    valid.RemoveItem(P::PROP_OBJECT_TYPE);
    EXPECT_TRUE(valid.IsEmpty());
    EXPECT_EQ(dynamic_cast<cNTFSObject*>(fco.Get())->Props().ObjectType().GetValue(), P::TYPE_INVALID);
    fco.Reset();

    // A directory that cannot be listed says so once.
    bucket.posted.clear();
    {
        cFaultFsBackend fs;
        // The failed listing leaves an empty level, so a caller's loop just ends; the single
        // posted error is what tells it from an empty directory.
        fs.Fail("FindFirstFileW", ERROR_ACCESS_DENIED);
        it.SeekToFCO(NTFSName(dir.Path()), true);
    }
    EXPECT_TRUE(it.Done());
    ASSERT_EQ(bucket.posted.size(), 1u) << bucket.Text();
    EXPECT_NE(bucket.posted[0].msg.find(u"ReadDirectory"), TSTRING::npos);
    EXPECT_TRUE(bucket.AllNonFatal());
}

TEST(NtfsDataSourceIter, OtherFileSystemsAreReportedButNotEnteredUnlessADriveRoot)
{
    KV_REQUIRE_NTFS(volume);
    std::string inside = volume.Join("inside");
    ASSERT_TRUE(Shell("touch '" + inside + "'"));
    std::string base = volume.Root().substr(0, volume.Root().rfind('/'));

    // One directory is reached in two ways: T: is the parent of the volume's root, which makes the
    // root the plain entry T:\mnt, while N: is the root itself.
    cDrives drives("C=/;T=" + base + ";N=" + volume.Root());
    UseNTFSGenre();
    cCollectBucket bucket;
    cNTFSDataSourceIter it;
    it.SetErrorBucket(&bucket);
    it.SeekToFCO(cFCOName(u"T:\\mnt"), false);
    ASSERT_FALSE(it.Done());
    tRefHolder<iFCO> mount = it.CreateFCO();
    ASSERT_NE(mount, nullptr) << "the mount point is an object of the walk";
    mount.Reset();
    // Descend is called without asking CanDescend: at a mount point it must give an empty level,
    // not the entries of the other file system.
    it.Descend();
    EXPECT_TRUE(it.Done()) << "but its file system is not entered";

    it.SeekToFCO(cFCOName(u"N:"), false);
    ASSERT_FALSE(it.Done());
    it.Descend();
    EXPECT_EQ(Peers(it), (std::vector<std::string>{"inside"})) << "a mapped drive's root is entered";
    // The bucket served both walks, so staying out of the mounted file system is not reported as
    // an error either.
    EXPECT_TRUE(bucket.posted.empty()) << bucket.Text();
}
