/*
 * Tests the file system package's error texts and strings and the property set that its objects
 * carry. A property set keeps two bit vectors beside its values: one for valid properties and one
 * for those that are valid but undefined. Copying and reading have to keep both in step with the
 * values, and the tests check this on sets built by hand and on records written out as bytes.
 */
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

// Runs UseFSGenre before each test, so none of them depends on what an earlier one has set up.
class FSGenreTest : public testing::Test {
protected:
    void SetUp() override { UseFSGenre(); }
};

TEST_F(FSGenreTest, PackageErrorsAndStrings)
{
    const cErrorMessageTable& errors = cErrorMessageTable::GetInstance();
    EXPECT_EQ(errors.Lookup(eFSDataSourceIter::ErrorId()), u"Data source iterator error.");
    EXPECT_EQ(errors.Lookup(eFSDataSourceIterReadDir::ErrorId()), u"Could not access directory contents.");
    EXPECT_FALSE(errors.Lookup(eFSPropCalc::ErrorId()).empty());
    // The id is computed from the class name as text, so renaming the class would change the id.
    EXPECT_EQ(eFSDataSourceIterReadDir::ErrorId(), eError::ComputeId("eFSDataSourceIterReadDir"));

    EXPECT_EQ(FSString(STR_FS_DIFFERENT_FILESYSTEM),
              u"The object: \"%s\" is on a different file system...ignoring.\n");
    // Both ends of the range are included, and all its ids share one text.
    for (int id = STR_FS_LONG_NAME_FIRST; id <= STR_FS_LONG_NAME_LAST; ++id)
        EXPECT_EQ(FSString(id), u"unimplemented") << id;
}

// The names cover 1 to 7. Zero and the values on either side of the range, 8 and -1, all print as
// Invalid.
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

TEST_F(FSGenreTest, CopyPropsTakesValuesAndUndefinedMarks)
{
    using P = cFSPropSet;
    P source, target;
    // The value is built in the order Init, Update, Finit. That alone does not make the property
    // valid, so SetDefined follows.
    source.Signature(P::PROP_MD5)->Init();
    source.Signature(P::PROP_MD5)->Update(reinterpret_cast<const uint8_t*>("abc"), 3);
    source.Signature(P::PROP_MD5)->Finit();
    source.SetDefined(P::PROP_MD5);
    source.SetUndefined(P::PROP_SHA);
    // The target starts with MD5 marked undefined, so the copy has to clear this mark as well as
    // bring in the value.
    target.SetUndefined(P::PROP_MD5);

    cFCOPropVector which(32);
    which.AddItem(P::PROP_MD5);
    which.AddItem(P::PROP_SHA);
    which.AddItem(P::PROP_ACL);
    target.CopyProps(&source, which);
    EXPECT_TRUE(target.GetValidVector().ContainsItem(P::PROP_MD5));
    EXPECT_FALSE(target.GetUndefinedVector().ContainsItem(P::PROP_MD5));
    EXPECT_EQ(target.GetPropAt(P::PROP_MD5)->Compare(source.GetPropAt(P::PROP_MD5), iFCOProp::OP_EQ),
              iFCOProp::CMP_TRUE);
    EXPECT_TRUE(target.GetPropAt(P::PROP_SHA)->IsUndefined());
    // An undefined property is still a valid one: it is known that there is no value. CopyProps
    // carries over both marks.
    EXPECT_TRUE(target.GetValidVector().ContainsItem(P::PROP_SHA));
    EXPECT_FALSE(target.GetValidVector().ContainsItem(P::PROP_ACL)); // has no value, never valid
}

TEST_F(FSGenreTest, PropSetRecordLayout)
{
    cFSPropSet set;
    set.ObjectType().SetValue(cFileStatInfo::TY_DIR);
    set.SetDefined(cFSPropSet::PROP_OBJECT_TYPE);
    // Two vector records (size 32, one word) and the type as one int32.
    EXPECT_EQ(WriteBody(set), Hex("00000020 00000001 00000020 00000000 00000002"));

    // A stored set that claims index 19 and indices beyond the set: only
    // what the set holds survives.
    cMemoryArchive archive;
    // 02080001 has the bits 0, 19 and 25 set, but a single value follows. The other two bits must
    // be dropped before the values are read, or the reading would run past the end of the record.
    Fill(archive, Hex("00000020 02080001 00000020 00000000 00000007"));
    cSerializerImpl serializer(&archive, cSerializerImpl::S_READ);
    serializer.Begin();
    cFSPropSet read;
    read.Read(&serializer, 1);
    cFCOPropVector expected(32);
    expected.AddItem(cFSPropSet::PROP_OBJECT_TYPE);
    EXPECT_EQ(read.GetValidVector(), expected);
    EXPECT_EQ(read.ObjectType().GetValue(), 7);
}

TEST_F(FSGenreTest, ARecordCutShortLeavesTheSetAsItWas)
{
    cMemoryArchive archive;
    cSerializerImpl serializer(&archive, cSerializerImpl::S_READ);
    serializer.Begin();
    cFSPropSet set;
    // A record cut short ends in the archive's error, not in a half-read set.
    Fill(archive, Hex("00000020 00000003 00000020 00000000 00000001"));
    // The vector 00000003 claims two properties and just one value follows, so the second one
    // meets the end. The valid vector must not have taken over the claimed bits by then.
    EXPECT_THROW(set.Read(&serializer, 1), eArchiveEOF);
    EXPECT_TRUE(set.GetValidVector().IsEmpty());
}

} // namespace
