/*
 * Tests the visitor that fills in an object's properties, from its status and from hashing its
 * contents. The usual path is a walk that lists a directory and makes objects with their status,
 * then a calculator that is told which properties to fill and is sent to each object through
 * AcceptVisitor. Expected values come from lstat and from hashing known bytes directly. Fault
 * backends count calls, record opened files and inject errors, while failures are collected in the
 * fixture's bucket. The tests share one rule: a failure posts a non-fatal error and leaves the
 * affected properties invalid or as they were.
 */
#include "core/archive.h"
#include "core/coreerrors.h"
#include "core/fsservices.h"
#include "fco/fcodatasourceiter.h"
#include "fco/signature.h"
#include "fs/fsfactory.h"
#include "fs/fspackage.h"
#include "fs/fspropcalc.h"
#include "tests/support/faultbackend.h"
#include "platform/nativetext.h"
#include "tests/fs/fstest.h"
#include "tests/fs/fstree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sys/stat.h>

using namespace kvtest;

namespace {


// The four hashes of some bytes, as the signatures print them.
std::vector<TSTRING> HashesOf(const std::string& bytes)
{
    cMemoryArchive archive;
    archive.WriteBytes(bytes.data(), static_cast<int>(bytes.size()));
    // Writing has moved the position to the end, so without this step the runner would find
    // nothing to read.
    archive.Seek(0, cBidirArchive::BEGINNING);
    cCRC32Signature crc;
    cMD5Signature md5;
    cSHASignature sha;
    cHAVALSignature haval;
    cArchiveHashRunner runner;
    for (iSignature* s : std::initializer_list<iSignature*>{&crc, &md5, &sha, &haval})
        runner.AddSig(s);
    runner.CalculateSignatures(archive);
    // The order matters: ExpectHashes takes an entry by its distance from PROP_CRC32, and another
    // test takes entry 1 as the MD5.
    return {crc.AsString(), md5.AsString(), sha.AsString(), haval.AsString()};
}

struct stat Lstat(const std::string& path)
{
    // Describes the link itself and not its target, which is what the properties of a listed link
    // are compared with.
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

// Objects made by Walk are owned by held, so the plain pointers handed to the tests stay good
// after the iterator is gone and until the fixture ends.
class FSPropCalcTest : public testing::Test {
protected:
    void SetUp() override
    {
        UseFSGenre();
        calc.SetErrorBucket(&bucket);
    }

    // The objects of a directory's entries as a walk lists them (status
    // read, nothing opened), by short name.
    std::map<std::string, cFSObject*> Walk(const std::string& dir)
    {
        // The iterator lives for this call alone. It posts into the same bucket as the calculator,
        // so a test that expects an empty bucket covers the listing too.
        std::unique_ptr<iFCODataSourceIter> iter(cFSPackage::GetInstance().GetFactory().CreateDataSourceIter());
        iter->SetErrorBucket(&bucket);
        iter->SeekToFCO(FSName(dir), false);
        EXPECT_FALSE(iter->Done());
        iter->Descend();
        std::map<std::string, cFSObject*> objects;
        for (iter->SeekBegin(); !iter->Done(); iter->Next()) {
            std::string name;
            WideToNative(iter->GetShortName(), name);
            cFSObject* object = held.emplace_back(RefCast<cFSObject>(iter->CreateFCO())).Get();
            // A null object fails the test but is kept out of the map, so callers may use each
            // pointer they find there.
            EXPECT_NE(object, nullptr) << "entry " << name;
            if (object)
                objects[name] = object;
        }
        return objects;
    }

    // One listed object.
    cFSObject* Listed(const std::string& dir, const std::string& name)
    {
        std::map<std::string, cFSObject*> objects = Walk(dir);
        // Null when the directory has no such entry. The check with count comes first because
        // indexing would insert the missing name.
        return objects.count(name) ? objects[name] : nullptr;
    }

    cFSPropCalc calc;
    cCollectBucket bucket;
    std::vector<tRefHolder<cFSObject>> held;
};

// Every property of an object against the status taken before the walk.
void ExpectStatusProps(const cFSPropSet& p, const struct stat& st, int type, const std::string& what)
{
    SCOPED_TRACE(what);
    // Every index from the object type up to the growing size must be valid and have a value,
    // including those that are zero for this kind of object.
    for (int i = 0; i <= cFSPropSet::PROP_GROWING_FILE; ++i) {
        EXPECT_TRUE(p.GetValidVector().ContainsItem(i)) << i;
        EXPECT_FALSE(p.GetUndefinedVector().ContainsItem(i)) << i;
    }
    auto text = [&p](int i) { return p.GetPropAt(i)->AsString(); };
    // Works for signed and unsigned numbers alike. Decimal digits are ASCII, so they can be
    // widened one by one.
    auto dec = [](auto v) {
        std::string s = std::to_string(v);
        return TSTRING(s.begin(), s.end());
    };
    EXPECT_EQ(p.ObjectType().GetValue(), type);
    // The casts follow the sign of each property: device numbers, inode and mode are printed as
    // unsigned, the counts, ids, sizes and times as signed.
    EXPECT_EQ(text(1), dec(static_cast<uint64_t>(st.st_dev)));
    EXPECT_EQ(text(2), dec(static_cast<uint64_t>(st.st_rdev)));
    EXPECT_EQ(text(3), dec(static_cast<uint64_t>(st.st_ino)));
    EXPECT_EQ(text(4), dec(static_cast<uint64_t>(st.st_mode)));
    EXPECT_EQ(text(5), dec(static_cast<int64_t>(st.st_nlink)));
    EXPECT_EQ(text(6), dec(static_cast<int64_t>(st.st_uid)));
    EXPECT_EQ(text(7), dec(static_cast<int64_t>(st.st_gid)));
    EXPECT_EQ(text(8), dec(static_cast<int64_t>(st.st_size)));
    // This can be compared although hashing reads the files: the object got its status in the
    // walk, before anything was opened, and the visit does not read the status again.
    EXPECT_EQ(text(9), dec(static_cast<int64_t>(st.st_atime)));
    EXPECT_EQ(text(10), dec(static_cast<int64_t>(st.st_mtime)));
    EXPECT_EQ(text(11), dec(static_cast<int64_t>(st.st_ctime)));
    EXPECT_EQ(text(12), dec(static_cast<int64_t>(st.st_blksize)));
    EXPECT_EQ(text(13), dec(static_cast<int64_t>(st.st_blocks)));
    // The growing size has no source of its own; it prints the same number as the size.
    EXPECT_EQ(text(14), text(8));
    EXPECT_FALSE(p.GetValidVector().ContainsItem(cFSPropSet::PROP_ACL));
}

// The hashes of the bytes given, or valid and undefined without bytes.
void ExpectHashes(const cFSPropSet& p, const char* bytes, const std::string& what)
{
    SCOPED_TRACE(what);
    std::vector<TSTRING> expected;
    // The text ends at its first zero byte, because it is turned from a plain character pointer
    // into a string.
    if (bytes)
        expected = HashesOf(bytes);
    // Without bytes the hashes still have to be valid: it is settled that this kind of object has
    // none, which differs from a hash that was not computed or has failed.
    for (int i = cFSPropSet::PROP_CRC32; i <= cFSPropSet::PROP_HAVAL; ++i) {
        EXPECT_TRUE(p.GetValidVector().ContainsItem(i)) << i;
        if (bytes)
            EXPECT_EQ(p.GetPropAt(i)->AsString(), expected[static_cast<size_t>(i - cFSPropSet::PROP_CRC32)]) << i;
        else
            EXPECT_TRUE(p.GetPropAt(i)->IsUndefined()) << i;
    }
}

// One row of the table that drives the test of all kinds: an entry of the tree, its expected type
// and its hashed text.
struct cKind {
    const char* name;
    int type;
    const char* contents; // what is hashed; null: nothing (valid, undefined)
};

TEST_F(FSPropCalcTest, EveryPropertyOfEveryKindOfObject)
{
    cFSTree tree;
    // A link is hashed by the text of its target and not by what the target contains.
    std::vector<cKind> kinds = {
        {"file", cFileStatInfo::TY_FILE, cFSTree::kFileText},
        {"hard", cFileStatInfo::TY_FILE, cFSTree::kFileText},
        {"link", cFileStatInfo::TY_SYMLINK, cFSTree::kLinkTarget},
        {"dir", cFileStatInfo::TY_DIR, nullptr},
        {"fifo", cFileStatInfo::TY_FIFO, nullptr},
        {"sock", cFileStatInfo::TY_SOCK, nullptr},
    };
    std::string noDevices;
    // When the device files cannot be made, the reason is printed and the test goes on with the
    // other six kinds.
    if (tree.AddDevices(noDevices)) {
        kinds.push_back({"chardev", cFileStatInfo::TY_CHARDEV, nullptr});
        kinds.push_back({"blockdev", cFileStatInfo::TY_BLOCKDEV, nullptr});
    } else {
        std::cout << "[   INFO   ] device files left out: " << noDevices << "\n";
    }

    // Taken before the walk and the hashing, so the expected values are not affected by either.
    std::map<std::string, struct stat> before;
    for (const cKind& k : kinds)
        before[k.name] = Lstat(tree.Join(k.name));

    // In place before the walk, so a file opened during the listing would be recorded as well.
    cFaultFileBackend files; // records what is opened
    std::map<std::string, cFSObject*> objects = Walk(tree.Path());
    // An entry of the tree that has no row in the table fails here and cannot slip through
    // unchecked.
    ASSERT_EQ(objects.size(), kinds.size());
    calc.SetPropVector(AllPropsOf<cFSPropSet>());
    for (auto& [name, object] : objects)
        object->AcceptVisitor(calc.GetVisitor());

    for (const cKind& k : kinds) {
        ASSERT_TRUE(objects.count(k.name)) << k.name;
        const cFSPropSet& p = objects[k.name]->Props();
        ExpectStatusProps(p, before[k.name], k.type, k.name);
        ExpectHashes(p, k.contents, k.name);
    }
    EXPECT_TRUE(bucket.posted.empty());

    // The hard link is the file under another name; the link's size is its
    // text's; the device's number is its own.
    const cFSPropSet& file = objects["file"]->Props();
    EXPECT_EQ(objects["hard"]->Props().Inode().GetValue(), file.Inode().GetValue());
    EXPECT_EQ(file.GetPropAt(cFSPropSet::PROP_NLINK)->AsString(), u"2");
    EXPECT_EQ(objects["link"]->Props().GetPropAt(cFSPropSet::PROP_SIZE)->AsString(), u"4");
    // The expected hashes above come from the same runner and signature classes, so an error
    // common to both sides would cancel out. These two fixed digests do not depend on them.
    EXPECT_EQ(static_cast<cSHASignature*>(objects["file"]->Props().Signature(cFSPropSet::PROP_SHA))->AsStringHex(),
              u"f572d396fae9206628714fb2ce00f72e94f2258f");
    EXPECT_EQ(static_cast<cMD5Signature*>(objects["link"]->Props().Signature(cFSPropSet::PROP_MD5))->AsStringHex(),
              u"8c7dd922ad47494fc02c388e12c00eac");
    if (objects.count("chardev")) {
        EXPECT_NE(objects["chardev"]->Props().GetPropAt(cFSPropSet::PROP_RDEV)->AsString(), u"0");
    }

    // Only the file, its hard link and the link were opened: never the
    // FIFO (so nothing waits for a writer), a device, a socket or the
    // directory.
    std::set<TSTRING> opened;
    // A set, because neither the order of the opens nor a repeated open of one file matters here.
    for (const cCreateFileCall& call : files.Opens())
        opened.insert(call.name);
    EXPECT_EQ(opened, (std::set<TSTRING>{NativeToWide(tree.Join("file")), NativeToWide(tree.Join("hard")),
                                         NativeToWide(tree.Join("link"))}));
}

TEST_F(FSPropCalcTest, AnObjectWithoutTypeIsLeftAlone)
{
    cTempDir dir;
    // Built from a name alone, without a walk, so it has no status and no type. The visit must
    // then do nothing at all, even in overwrite mode with all properties asked for: no status
    // call, no open and no error.
    tRefHolder<cFSObject> object = AdoptRef(new cFSObject(FSName(dir.WriteFile("f", "data"))));
    cFaultFsBackend fs;
    cFaultFileBackend files;
    calc.SetExistingPropsMode(iFCOPropCalc::PROP_OVERWRITE);
    calc.SetPropVector(AllPropsOf<cFSPropSet>());
    object->AcceptVisitor(calc.GetVisitor());
    EXPECT_TRUE(object->Props().GetValidVector().IsEmpty());
    EXPECT_EQ(fs.Count("GetFileStatusW"), 0);
    EXPECT_TRUE(files.Opens().empty());
    EXPECT_TRUE(bucket.posted.empty());
}

TEST_F(FSPropCalcTest, ExistingPropertiesAreKeptOrRecomputed)
{
    cTempDir dir;
    dir.WriteFile("f", "contents");
    cFSObject* object = Listed(dir.Path(), "f");
    ASSERT_NE(object, nullptr);
    // A size that differs from the file's shows which properties are taken
    // anew.
    cFSPropSet& props = object->Props();
    cFileStatInfo status;
    // The real status is read and only its size is changed. The vector passed to SetFromStatus
    // limits the update to that one property.
    iFSServices::GetInstance().Stat(NativeToWide(dir.Join("f")), status);
    status.size = 12345;
    props.SetFromStatus(status, PropsOf({cFSPropSet::PROP_SIZE}));

    {
        // Leave mode: the status is in the object already, so a visit only
        // hashes, and only what was asked for.
        cFaultFsBackend fs;
        // The calculator has not been given a mode yet, so this is also a test of the default. The
        // size is asked for but already valid, and so keeps its false value, while the missing MD5
        // is computed.
        calc.SetPropVector(PropsOf({cFSPropSet::PROP_SIZE, cFSPropSet::PROP_MD5}));
        object->AcceptVisitor(calc.GetVisitor());
        EXPECT_EQ(fs.Count("GetFileStatusW"), 0);
        EXPECT_EQ(props.GetPropAt(cFSPropSet::PROP_SIZE)->AsString(), u"12345");
        EXPECT_EQ(props.GetPropAt(cFSPropSet::PROP_MD5)->AsString(), HashesOf("contents")[1]);
        // CRC32 was not asked for, and hashing the contents for MD5 must not make it valid on the
        // side.
        EXPECT_FALSE(props.GetValidVector().ContainsItem(cFSPropSet::PROP_CRC32));
    }
    {
        // Overwrite mode: one status call; the growing size is the size.
        cFaultFsBackend fs;
        calc.SetExistingPropsMode(iFCOPropCalc::PROP_OVERWRITE);
        calc.SetPropVector(PropsOf({cFSPropSet::PROP_SIZE, cFSPropSet::PROP_GROWING_FILE, cFSPropSet::PROP_MD5}));
        object->AcceptVisitor(calc.GetVisitor());
        // The backend is new in this block, so its count starts from zero. One call serves both
        // sizes asked for, and both become 8, the length of the contents.
        EXPECT_EQ(fs.Count("GetFileStatusW"), 1);
        EXPECT_EQ(props.GetPropAt(cFSPropSet::PROP_SIZE)->AsString(), u"8");
        EXPECT_EQ(props.GetPropAt(cFSPropSet::PROP_GROWING_FILE)->AsString(), u"8");
    }
    EXPECT_TRUE(bucket.posted.empty());
}

TEST_F(FSPropCalcTest, StatusFailureIsPostedAndTheObjectKept)
{
    cTempDir dir;
    dir.WriteFile("f", "x");
    cFSObject* object = Listed(dir.Path(), "f");
    ASSERT_NE(object, nullptr);
    // The properties the walk has filled in. They must survive the failed attempt to read them
    // anew.
    const cFCOPropVector before = object->Props().GetValidVector();
    std::filesystem::remove(dir.Join("f"));

    // Needed to reach the failure: the object already has its status, which would otherwise be
    // kept without a call.
    calc.SetExistingPropsMode(iFCOPropCalc::PROP_OVERWRITE);
    calc.SetPropVector(AllPropsOf<cFSPropSet>());
    object->AcceptVisitor(calc.GetVisitor());
    // Just one error, although the hashes were asked for too. After a failed status the visit does
    // not go on to open the file, which would have posted a second one.
    ASSERT_EQ(bucket.posted.size(), 1u);
    EXPECT_EQ(bucket.posted[0].id, eFSServicesGeneric::ErrorId());
    EXPECT_EQ(bucket.posted[0].flags & eError::NON_FATAL, eError::NON_FATAL);
    EXPECT_NE(bucket.posted[0].text.find(NativeToWide(dir.Join("f"))), TSTRING::npos);
    EXPECT_EQ(object->Props().GetValidVector(), before);
}

// The object listed is no longer there to hash, in one way or another: one
// non-fatal error naming it, and no hash.
TEST_F(FSPropCalcTest, AnObjectGoneOrReplacedAfterListingIsNotHashed)
{
    const struct {
        const char* what;
        // A plain function pointer, which works because none of the functions below captures
        // anything.
        void (*change)(const cTempDir&);
        uint32_t id;
    } cases[] = {
        {"removed", [](const cTempDir& d) { std::filesystem::remove(d.Join("f")); }, eArchiveOpen::ErrorId()},
        {"replaced by another file",
         [](const cTempDir& d) { std::filesystem::rename(d.WriteFile("other", "other"), d.Join("f")); },
         eArchiveOpen::ErrorId()},
        {"replaced by a link",
         [](const cTempDir& d) {
             std::filesystem::remove(d.Join("f"));
             // The link points to nothing, as each case has a fresh directory that held just the
             // one file.
             std::filesystem::create_symlink("other", d.Join("f"));
         },
         eArchiveOpen::ErrorId()},
        {"replaced by a FIFO",
         [](const cTempDir& d) {
             std::filesystem::remove(d.Join("f"));
             // Opening a FIFO for reading normally waits for a writer. This case would hang here
             // instead of failing if the visit did that. The assertion leaves only this small
             // function, not the test.
             ASSERT_EQ(::mkfifo(d.Join("f").c_str(), 0600), 0);
         },
         eArchiveNotRegularFile::ErrorId()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cTempDir dir;
        dir.WriteFile("f", "the file listed");
        cFSObject* object = Listed(dir.Path(), "f");
        ASSERT_NE(object, nullptr);
        c.change(dir);
        // One bucket serves all the cases, so each starts it empty and can count on exactly one
        // error.
        bucket.posted.clear();
        // The object keeps the status and type from the listing, so the change is met when the
        // contents are to be hashed and not earlier.
        calc.SetPropVector(PropsOf({cFSPropSet::PROP_CRC32, cFSPropSet::PROP_MD5}));
        object->AcceptVisitor(calc.GetVisitor());
        ASSERT_EQ(bucket.posted.size(), 1u);
        EXPECT_EQ(bucket.posted[0].id, c.id);
        EXPECT_EQ(bucket.posted[0].flags & eError::NON_FATAL, eError::NON_FATAL);
        EXPECT_NE(bucket.posted[0].text.find(NativeToWide(dir.Join("f"))), TSTRING::npos);
        // Neither hash may be taken from whatever now has the name; the property stays invalid
        // instead.
        EXPECT_FALSE(object->Props().GetValidVector().ContainsItem(cFSPropSet::PROP_CRC32));
        EXPECT_FALSE(object->Props().GetValidVector().ContainsItem(cFSPropSet::PROP_MD5));
    }
}

TEST_F(FSPropCalcTest, AReadErrorLeavesTheHashesInvalid)
{
    cTempDir dir;
    // Three full blocks, so a failure after the first one comes in the middle of the contents,
    // when the hashes have taken in some of the data.
    dir.WriteFile("big", std::string(3 * cArchiveHashRunner::BLOCK_SIZE, 'b'));
    cFSObject* object = Listed(dir.Path(), "big");
    ASSERT_NE(object, nullptr);
    calc.SetPropVector(cFSPropSet::HashProps());
    object->AcceptVisitor(calc.GetVisitor());
    // The hashes are valid at this point. Without this check the test could pass on hashes that
    // had never been computed.
    ASSERT_TRUE(object->Props().GetValidVector().ContainsItem(cFSPropSet::PROP_MD5));

    // Recomputing the valid hashes fails after the first block: they are not
    // valid any more, the error names the file, and the walk may go on.
    cFaultFileBackend files;
    files.Fail("ReadFile", ERROR_READ_FAULT, 1, 1);
    // Without overwriting, the hashes already valid would be kept and no read would take place.
    calc.SetExistingPropsMode(iFCOPropCalc::PROP_OVERWRITE);
    EXPECT_NO_THROW(object->AcceptVisitor(calc.GetVisitor()));
    ASSERT_EQ(bucket.posted.size(), 1u);
    EXPECT_EQ(bucket.posted[0].id, eArchiveRead::ErrorId());
    EXPECT_EQ(bucket.posted[0].flags & eError::NON_FATAL, eError::NON_FATAL);
    EXPECT_NE(bucket.posted[0].text.find(NativeToWide(dir.Join("big"))), TSTRING::npos);
    // All four fail together because they are fed from the same pass over the file. None may keep
    // its old value as valid, even though it was correct before.
    for (int i = cFSPropSet::PROP_CRC32; i <= cFSPropSet::PROP_HAVAL; ++i)
        EXPECT_FALSE(object->Props().GetValidVector().ContainsItem(i)) << i;
    // The status was read successfully in the same visit, so the read error costs the hashes and
    // nothing else.
    EXPECT_TRUE(object->Props().GetValidVector().ContainsItem(cFSPropSet::PROP_SIZE));
}

TEST_F(FSPropCalcTest, WithoutABucketFailuresAreSilent)
{
    cTempDir dir;
    dir.WriteFile("f", "x");
    cFSObject* object = Listed(dir.Path(), "f");
    ASSERT_NE(object, nullptr);
    std::filesystem::remove(dir.Join("f"));
    // Set after the listing, so that the walk still had a bucket and only the visit runs without
    // one.
    calc.SetErrorBucket(nullptr);
    // The status is in the object already and is kept, so the visit fails when it tries to hash
    // the removed file.
    calc.SetPropVector(AllPropsOf<cFSPropSet>());
    EXPECT_NO_THROW(object->AcceptVisitor(calc.GetVisitor()));
    // With no bucket and no exception, the missing valid mark is the one sign of the failure that
    // a caller can see.
    EXPECT_FALSE(object->Props().GetValidVector().ContainsItem(cFSPropSet::PROP_MD5));
}

} // namespace
