/*
 * Tests the iterator that walks directories and makes an object for each entry. A test seeks to a
 * start point, makes its object, descends, and then seeks among the peers and asks for their
 * objects. Entries that are refused or gone come back as null, with a note to the notifier or an
 * error in the fixture's bucket. Real temporary directories and the mounted /proc supply the
 * cases, and a fault backend stands in where a listing has to be denied.
 */
#include "core/coreerrors.h"
#include "core/fsservices.h"
#include "core/usernotify.h"
#include "fco/fcodatasourceiter.h"
#include "fs/fsdatasourceiter.h"
#include "fs/fserrors.h"
#include "fs/fsfactory.h"
#include "fs/fsnametranslator.h"
#include "fs/fspackage.h"
#include "fs/fspropcalc.h"
#include "platform/nativetext.h"
#include "tests/fs/fstest.h"
#include "tests/support/faultbackend.h"
#include "tests/support/scopedservices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sys/stat.h>

using namespace kvtest;

namespace {

// Keeps the messages it is given.
class cRecordingNotify : public iUserNotify {
public:
    // Nobody passes this object to the iterator; mScope is what makes the messages arrive here. It
    // is declared after texts, so it is destroyed first and the list is still there while it ends.
    explicit cRecordingNotify(int verbosity) : iUserNotify(verbosity), mScope(*this) {}
    void Output(int level, const TSTRING& text) override
    {
        if (level <= GetVerbosity())
            texts.push_back(text);
    }
    std::vector<TSTRING> texts;

private:
    cScopedNotifier mScope;
};

// The iterator holds the address of bucket, so bucket is declared before iter and destroyed after
// it.
class FSDataSourceIterTest : public testing::Test {
protected:
    void SetUp() override
    {
        UseFSGenre();
        // The factory returns the general interface, while the tests need GetStartDevice of the
        // concrete class. Ownership goes from the released pointer straight into iter.
        iter.reset(
            static_cast<cFSDataSourceIter*>(cFSPackage::GetInstance().GetFactory().CreateDataSourceIter().release()));
        iter->SetErrorBucket(&bucket);
    }

    // The current peer's object, released by the test's holder.
    cFSObject* Create()
    {
        // Null when the iterator gives no object for the peer; the empty holder is kept all the
        // same. The plain pointer stays good until the fixture ends, since growth of the vector
        // moves the holders and not the objects.
        return held.emplace_back(RefCast<cFSObject>(iter->CreateFCO())).Get();
    }

    std::vector<TSTRING> Peers()
    {
        std::vector<TSTRING> names;
        // Leaves the iterator past the last peer, so a caller has to seek again before it asks for
        // an object.
        for (iter->SeekBegin(); !iter->Done(); iter->Next())
            names.push_back(iter->GetShortName());
        return names;
    }

    cCollectBucket bucket;
    std::unique_ptr<cFSDataSourceIter> iter;
    std::vector<tRefHolder<cFSObject>> held;
};

struct stat Lstat(const std::string& path)
{
    // A failed call is reported as a test failure and the zeroed structure is returned. Links are
    // not followed.
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

TEST_F(FSDataSourceIterTest, AWalkStaysOnTheStartPointsFileSystem)
{
    const struct stat root = Lstat("/");
    struct stat proc {};
    // If /proc were on the root's own device, the walk would have nothing to refuse there.
    if (::lstat("/proc", &proc) != 0 || proc.st_dev == root.st_dev)
        GTEST_SKIP() << "needs /proc mounted as a file system of its own";

    cRecordingNotify notify(1);
    iter->SeekToFCO(FSName("/"), false);
    ASSERT_NE(Create(), nullptr);
    EXPECT_EQ(iter->GetStartDevice(), static_cast<uint64_t>(root.st_dev));
    iter->Descend();
    bool sawProc = false;
    for (iter->SeekBegin(); !iter->Done(); iter->Next()) {
        std::string name;
        WideToNative(iter->GetShortName(), name);
        struct stat st {};
        // Entries that vanish between the listing and this call have no device to compare with, so
        // they are passed over.
        if (::lstat(("/" + name).c_str(), &st) != 0)
            continue;
        // The test works out by itself which entries lie on another device and expects a null
        // object for exactly those, whatever else is mounted under the root.
        const bool other = st.st_dev != root.st_dev;
        EXPECT_EQ(Create() == nullptr, other) << name;
        sawProc = sawProc || name == "proc";
    }
    EXPECT_TRUE(sawProc);
    EXPECT_NE(std::find(notify.texts.begin(), notify.texts.end(),
                        u"The object: \"/proc\" is on a different file system...ignoring.\n"),
              notify.texts.end());
    // Leaving out another file system is a note to the user and not an error, so the bucket stays
    // empty.
    EXPECT_TRUE(bucket.posted.empty());

    // A copy keeps the device, and the object skipped stays skipped when
    // asked for again; at verbosity 0 without a note.
    std::unique_ptr<iFCODataSourceIter> copy(iter->CreateCopy());
    EXPECT_EQ(static_cast<cFSDataSourceIter*>(copy.get())->GetStartDevice(), iter->GetStartDevice());
    notify.texts.clear();
    // The note was kept at verbosity 1 and has to be dropped at 0. Output compares level with
    // verbosity, so this holds for a note given at level 1.
    notify.SetVerbosity(0);
    ASSERT_TRUE(copy->SeekTo(u"proc"));
    EXPECT_EQ(copy->CreateFCO(), nullptr);
    EXPECT_TRUE(notify.texts.empty());
}

TEST_F(FSDataSourceIterTest, WithoutAKeptDeviceEveryDeviceIsAccepted)
{
    struct stat proc {};
    if (::lstat("/proc", &proc) != 0)
        GTEST_SKIP() << "needs /proc";
    // The root sought with its peers is made without its type: no device
    // is kept.
    iter->SeekToFCO(FSName("/"), true);
    ASSERT_NE(Create(), nullptr);
    // A start device of 0 means that none is kept, and the comparison is then left out: /proc gets
    // its object below even when it is mounted separately.
    EXPECT_EQ(iter->GetStartDevice(), 0u);
    iter->Descend();
    ASSERT_TRUE(iter->SeekTo(u"proc"));
    cFSObject* object = Create();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->Props().ObjectType().GetValue(), cFileStatInfo::TY_DIR);
    EXPECT_TRUE(object->GetCaps() & iFCO::CAP_CAN_HAVE_CHILDREN);
}

TEST_F(FSDataSourceIterTest, ADirectoryThatCannotBeListedIsReported)
{
    const struct {
        const char* what;
        bool denied; // else removed after it was found
    } cases[] = {{"access denied", true}, {"removed", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cTempDir dir;
        std::filesystem::create_directory(dir.Join("sub"));
        dir.WriteFile("sub/entry", "");
        bucket.posted.clear();
        iter->SeekToFCO(FSName(dir.Join("sub")), false);
        // The start object is made while the directory can still be reached, so the failure comes
        // from the listing in Descend and not from the status.
        ASSERT_NE(Create(), nullptr);
        std::unique_ptr<cFaultFsBackend> fault;
        if (c.denied) {
            // The backend is put in place only now, so that it does not touch the steps above.
            // Being declared after dir, it is gone again before the directory is cleaned up.
            fault = std::make_unique<cFaultFsBackend>();
            fault->Fail("FindFirstFileW", ERROR_ACCESS_DENIED);
        } else {
            std::filesystem::remove_all(dir.Join("sub"));
        }
        iter->Descend();
        // A failed listing leaves the iterator with no peers instead of throwing, so a walk can
        // carry on elsewhere.
        EXPECT_TRUE(iter->Done());
        ASSERT_EQ(bucket.posted.size(), 1u);
        EXPECT_EQ(bucket.posted[0].id, eFSDataSourceIterReadDir::ErrorId());
        EXPECT_EQ(bucket.posted[0].flags & eError::NON_FATAL, eError::NON_FATAL);
        // Finding the text at position 0, with the search limited to that position, means that the
        // message begins with the directory's path and a line break.
        EXPECT_EQ(bucket.posted[0].text.rfind(NativeToWide(dir.Join("sub")) + u"\n", 0), 0u)
            << std::string(bucket.posted[0].text.begin(), bucket.posted[0].text.end());
    }

    // An empty directory is no error.
    cTempDir empty;
    bucket.posted.clear();
    iter->SeekToFCO(FSName(empty.Path()), false);
    ASSERT_NE(Create(), nullptr);
    iter->Descend();
    // Done is true here just as after a failed listing. The bucket alone tells the two apart.
    EXPECT_TRUE(iter->Done());
    EXPECT_TRUE(bucket.posted.empty());
}

TEST_F(FSDataSourceIterTest, AnEntryGoneBeforeItsStatusIsSkippedAndPosted)
{
    cTempDir dir;
    dir.WriteFile("a", "");
    dir.WriteFile("b", "");
    iter->SeekToFCO(FSName(dir.Path()), false);
    ASSERT_NE(Create(), nullptr);
    iter->Descend();
    // The names were read by Descend, so SeekTo still finds the removed entry. The loss shows when
    // CreateFCO reads its status: one non-fatal error and a null object, with the next peer
    // unaffected.
    std::filesystem::remove(dir.Join("a"));
    ASSERT_TRUE(iter->SeekTo(u"a"));
    EXPECT_EQ(Create(), nullptr);
    ASSERT_EQ(bucket.posted.size(), 1u);
    EXPECT_EQ(bucket.posted[0].id, eFSServicesGeneric::ErrorId());
    EXPECT_EQ(bucket.posted[0].flags & eError::NON_FATAL, eError::NON_FATAL);
    ASSERT_TRUE(iter->SeekTo(u"b"));
    EXPECT_NE(Create(), nullptr);
}

// Names reach the system byte for byte: a backslash is a character of its
// name (U+E85C), never a separator, and bytes that are not UTF-8 come back
// as they were.
TEST_F(FSDataSourceIterTest, NamesTravelByteForByte)
{
    KV_USE_LOCALE(locale, "en_US.UTF-8");
    cTempDir dir;
    const std::string names[] = {"back\\slash", "\xff\xfe", "caf\xc3\xa9", "a b", "C:"};
    for (const std::string& n : names)
        dir.WriteFile(n, "contents of " + n);

    iter->SeekToFCO(FSName(dir.Path()), false);
    ASSERT_NE(Create(), nullptr);
    iter->Descend();
    std::vector<TSTRING> peers = Peers();
    ASSERT_EQ(peers.size(), std::size(names));
    // Peers come in the order of their wide names, not in the order in which the files were
    // written.
    EXPECT_TRUE(std::is_sorted(peers.begin(), peers.end()));

    cFSPropCalc calc;
    calc.SetErrorBucket(&bucket);
    calc.SetPropVector(cFSPropSet::HashProps());
    const cFSNameTranslator& translator = cFSNameTranslator::GetInstance();
    for (const std::string& n : names) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(iter->SeekTo(FileNameToWide(n).c_str()));
        cFSObject* object = Create();
        ASSERT_NE(object, nullptr);
        // Each name adds exactly one part to the directory's name, including the one with a
        // backslash.
        EXPECT_EQ(object->GetName().GetSize(), FSName(dir.Path()).GetSize() + 1);
        std::string path;
        ASSERT_TRUE(AppendWideAsFileName(translator.ToStringAPI(object->GetName()), path));
        EXPECT_EQ(path, dir.Join(n));
        // The text before the name has 12 bytes, so the file called C: holds 14. Sizes are in
        // bytes: the name with the accented letter counts 5, not 4.
        EXPECT_EQ(object->Props().GetPropAt(cFSPropSet::PROP_SIZE)->AsString(),
                  NativeToWide(std::to_string(12 + n.size())));
        object->AcceptVisitor(calc.GetVisitor());
        // The hash becomes valid when the file could be opened, so the wide name has led back to
        // the file it came from.
        EXPECT_TRUE(object->Props().GetValidVector().ContainsItem(cFSPropSet::PROP_MD5));
    }
    EXPECT_TRUE(bucket.posted.empty());
}

} // namespace
