#include "core/coreerrors.h"
#include "core/errortable.h"
#include "core/fsservices.h"
#include "core/serializerimpl.h"
#include "fco/fcoundefprop.h"
#include "fco/genreswitcher.h"
#include "fs/fserrors.h"
#include "fs/fsfactory.h"
#include "fs/fspackage.h"
#include "fs/fspropset.h"
#include "tests/core/bytes_testutil.h"
#include "tests/fs/fstest.h"

#include <gtest/gtest.h>

#include <memory>

using namespace kvtest;

namespace {

class FSGenreTest : public testing::Test {
protected:
    void SetUp() override { UseFSGenre(); }
};

TEST_F(FSGenreTest, RegisteredButNotNativeToNT)
{
    cGenreSwitcher& switcher = cGenreSwitcher::GetInstance();
    const int32_t defaultBefore = switcher.GetDefaultGenre();
    cFSPackage::GetInstance();
    EXPECT_EQ(TSTRING(switcher.GenreToString(cGenreSwitcher::GENRE_FS, true)), u"Unix File System");
    EXPECT_EQ(TSTRING(switcher.GenreToString(cGenreSwitcher::GENRE_FS, false)), u"FS");
    EXPECT_EQ(switcher.GetDefaultGenre(), defaultBefore);
    EXPECT_FALSE(cGenreSwitcher::IsGenreAppropriate(cGenreSwitcher::GENRE_FS));
    EXPECT_EQ(switcher.GetFactoryForGenre(cGenreSwitcher::GENRE_FS), &cFSPackage::GetInstance().GetFactory());

    const cErrorMessageTable& errors = cErrorMessageTable::GetInstance();
    EXPECT_EQ(errors.Lookup(eFSDataSourceIter::ErrorId()), u"Data source iterator error.");
    EXPECT_EQ(errors.Lookup(eFSDataSourceIterReadDir::ErrorId()), u"Could not access directory contents.");
    EXPECT_FALSE(errors.Lookup(eFSPropCalc::ErrorId()).empty());
    EXPECT_EQ(eFSDataSourceIterReadDir::ErrorId(), eError::ComputeId("eFSDataSourceIterReadDir"));

    EXPECT_EQ(FSString(STR_FS_DIFFERENT_FILESYSTEM),
              u"The object: \"%s\" is on a different file system...ignoring.\n");
    for (int id = STR_FS_LONG_NAME_FIRST; id <= STR_FS_LONG_NAME_LAST; ++id)
        EXPECT_EQ(FSString(id), u"unimplemented") << id;
}

TEST_F(FSGenreTest, PropertyNamesAndIndices)
{
    const cFSPropSet set;
    EXPECT_EQ(set.GetNumProps(), 20);
    const TCHAR* const names[20] = {u"Object Type", u"Device Number", u"File Device Number", u"Inode Number",
                                    u"Mode", u"Num Links", u"UID", u"GID", u"Size", u"Access Time",
                                    u"Modify Time", u"Change Time", u"Block Size", u"Blocks",
                                    u"Growing Object Size", u"CRC32", u"MD5", u"SHA", u"HAVAL",
                                    u"ACL Placeholder -- Not Implemented"};
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(set.GetPropName(i), names[i]) << i;
        EXPECT_EQ(set.GetPropIndex(names[i]), i) << i;
    }
    EXPECT_EQ(set.GetPropIndex(u"size"), -1);
    EXPECT_EQ(set.GetPropIndex(nullptr), -1);
    EXPECT_THROW(set.GetPropName(20), eInternal);
    EXPECT_THROW(set.GetPropName(-1), eInternal);
    EXPECT_EQ(set.GetPropAt(19), nullptr);
    EXPECT_EQ(set.GetPropAt(20), nullptr);
}

TEST_F(FSGenreTest, ObjectTypeText)
{
    const struct {
        int32_t value;
        const TCHAR* text;
    } cases[] = {{0, u"Invalid"},  {1, u"Regular File"}, {2, u"Directory"}, {3, u"Block Device"},
                 {4, u"Character Device"}, {5, u"Symbolic Link"}, {6, u"FIFO"}, {7, u"Socket"},
                 {8, u"Invalid"},  {-1, u"Invalid"}};
    for (const auto& c : cases)
        EXPECT_EQ(cFCOPropFileType(c.value).AsString(), c.text) << c.value;
    // The type keeps the record and the type name of a 32-bit integer.
    EXPECT_EQ(&cFCOPropFileType(1).GetTypeDesc(), &cFCOPropInt32::GetClassTypeDesc());
}

TEST_F(FSGenreTest, ObjectNameAndCaps)
{
    tRefHolder<cFSObject> blank = AdoptRef(new cFSObject);
    EXPECT_EQ(blank->GetName().AsString(), u"undefined/");
    EXPECT_EQ(blank->GetName().GetDelimiter(), u'/');
    EXPECT_TRUE(blank->GetName().IsCaseSensitive());
    EXPECT_TRUE(blank->Props().GetValidVector().IsEmpty());
    EXPECT_TRUE(blank->Props().GetUndefinedVector().IsEmpty());

    const struct {
        const char* name;
        int32_t type;
        uint32_t caps;
    } cases[] = {{"/usr", 2, 3}, {"/usr", 1, 2}, {"usr", 2, 1}, {"usr", 5, 0}};
    for (const auto& c : cases) {
        tRefHolder<cFSObject> object = AdoptRef(new cFSObject(FSName(c.name)));
        object->Props().ObjectType().SetValue(c.type);
        EXPECT_EQ(object->GetCaps(), c.caps) << c.name << " " << c.type;
    }

    // The factory's create function makes such a blank object.
    iSerRefCountObj* made = cFSPackage::GetInstance().GetFactory().GetCreateFunc()();
    auto* fs = dynamic_cast<cFSObject*>(made);
    ASSERT_NE(fs, nullptr);
    EXPECT_EQ(fs->GetName().AsString(), u"undefined/");
    made->Release();
}

TEST_F(FSGenreTest, LooseDirMask)
{
    cFCOPropVector mask = cFSPackage::GetInstance().GetFactory().GetLooseDirMask();
    cFCOPropVector expected(32);
    for (int i : {5, 8, 9, 10, 11, 13, 14, 15, 16, 17, 18})
        expected.AddItem(i);
    EXPECT_EQ(mask, expected);
    EXPECT_EQ(mask.GetSize(), 32);
}

TEST_F(FSGenreTest, CopyPropsTakesValuesAndUndefinedMarks)
{
    cFSPropSet source, target;
    source.Signature(16)->Init();
    source.Signature(16)->Update(reinterpret_cast<const uint8_t*>("abc"), 3);
    source.Signature(16)->Finit();
    source.SetDefined(16);
    source.SetUndefined(17);
    target.SetUndefined(16);

    cFCOPropVector which(32);
    which.AddItem(16);
    which.AddItem(17);
    which.AddItem(19);
    target.CopyProps(&source, which);
    EXPECT_TRUE(target.GetValidVector().ContainsItem(16));
    EXPECT_FALSE(target.GetUndefinedVector().ContainsItem(16));
    EXPECT_EQ(target.GetPropAt(16)->Compare(source.GetPropAt(16), iFCOProp::OP_EQ), iFCOProp::CMP_TRUE);
    EXPECT_TRUE(target.GetPropAt(17)->IsUndefined());
    EXPECT_TRUE(target.GetValidVector().ContainsItem(17));
    EXPECT_FALSE(target.GetValidVector().ContainsItem(19)); // has no value, never valid
}

TEST_F(FSGenreTest, RecordsRoundTrip)
{
    tRefHolder<cFSObject> object = AdoptRef(new cFSObject(FSName("/etc/back\\slash")));
    cFSPropSet& props = object->Props();
    cFileStatInfo status;
    status.dev = 0x10302;
    status.ino = 0x123456789;
    status.mode = 0100644;
    status.nlink = 2;
    status.uid = 1000;
    status.gid = -2;
    status.size = 1 << 20;
    status.mtime = 1700000000;
    status.fileType = cFileStatInfo::TY_FILE;
    props.SetFromStatus(status, cFSPropSet::StatusProps());
    props.Signature(15)->Init();
    props.Signature(15)->Finit();
    props.SetDefined(15);
    props.SetUndefined(17);

    tRefHolder<cFSObject> back = ReadTypedRef<cFSObject>(WriteTyped(object.Get()));
    ASSERT_NE(back.Get(), nullptr);
    EXPECT_EQ(back->GetName().AsString(), u"/etc/back\\slash");
    EXPECT_EQ(back->GetName().GetSize(), 3);
    EXPECT_EQ(back->Props().GetValidVector(), props.GetValidVector());
    EXPECT_EQ(back->Props().GetUndefinedVector(), props.GetUndefinedVector());
    for (int i = 0; i <= 18; ++i) {
        if (props.GetValidVector().ContainsItem(i)) {
            EXPECT_EQ(back->Props().GetPropAt(i)->Compare(props.GetPropAt(i), iFCOProp::OP_EQ), iFCOProp::CMP_TRUE)
                << i;
        }
    }

    tRefHolder<cFSObject> clone = RefCast<cFSObject>(object->Clone());
    EXPECT_EQ(WriteTyped(clone.Get()), WriteTyped(object.Get()));
}

TEST_F(FSGenreTest, PropSetRecordLayout)
{
    cFSPropSet set;
    set.ObjectType().SetValue(2);
    set.SetDefined(0);
    // Two vector records (size 32, one word) and the type as one int32.
    EXPECT_EQ(WriteBody(set), Hex("00000020 00000001 00000020 00000000 00000002"));

    // A stored set that claims index 19 and indices beyond the set: only
    // what the set holds survives.
    cMemoryArchive archive;
    Fill(archive, Hex("00000020 02080001 00000020 00000000 00000007"));
    cSerializerImpl serializer(&archive, cSerializerImpl::S_READ);
    serializer.Begin();
    cFSPropSet read;
    read.Read(&serializer, 1);
    cFCOPropVector expected(32);
    expected.AddItem(0);
    EXPECT_EQ(read.GetValidVector(), expected);
    EXPECT_EQ(read.ObjectType().GetValue(), 7);
}

TEST_F(FSGenreTest, NewerRecordsAreRefused)
{
    cMemoryArchive archive;
    cSerializerImpl serializer(&archive, cSerializerImpl::S_READ);
    serializer.Begin();
    cFSPropSet set;
    tRefHolder<cFSObject> object = AdoptRef(new cFSObject);
    try {
        set.Read(&serializer, 2);
        FAIL() << "no error";
    } catch (const eSerializerVersionMismatch& e) {
        EXPECT_EQ(e.GetMsg(), u"FS Property Set Read");
    }
    try {
        object->Read(&serializer, 2);
        FAIL() << "no error";
    } catch (const eSerializerVersionMismatch& e) {
        EXPECT_EQ(e.GetMsg(), u"File System Object");
    }
    // A record cut short ends in the archive's error, not in a half-read set.
    Fill(archive, Hex("00000020 00000003 00000020 00000000 00000001"));
    EXPECT_THROW(set.Read(&serializer, 1), eArchiveEOF);
    EXPECT_TRUE(set.GetValidVector().IsEmpty());
}

} // namespace
