/*
 * Checks how cFSPropDisplayer turns recorded file properties into report text and keeps the names
 * of owners and groups. The fixture makes the genre current before a test body runs and builds
 * objects from a hand-filled cFileStatInfo, so most expected texts need no real file. Names reach
 * a displayer by direct adding, InitForFCO, a lazy lookup, a merge or a stored record, and
 * FormatProp or PropAsString then shows them as name and number.
 */
#include "core/archive.h"
#include "core/coreerrors.h"
#include "core/fsservices.h"
#include "core/kvlocale.h"
#include "core/serializerimpl.h"
#include "fs/fspropdisplayer.h"
#include "tests/support/faultbackend.h"
#include "platform/nativetext.h"
#include "tests/core/bytes_testutil.h"
#include "tests/fs/fstest.h"

#include <gtest/gtest.h>

#include <memory>
#include <unistd.h>

using namespace kvtest;

namespace {

// Padded(u"drwx", 11) is 12 characters: a space, the text and seven blanks. The size test is
// needed because the unsigned subtraction would wrap for a text longer than the width, which is
// kept whole.
TSTRING Padded(const TSTRING& text, size_t width)
{
    return u" " + text + TSTRING(text.size() < width ? width - text.size() : 0, u' ');
}

class FSPropDisplayerTest : public testing::Test {
protected:
    void SetUp() override { UseFSGenre(); }

    // An object with the status properties of a directory of uid 500.
    cFSObject* MakeObject()
    {
        // The holder in the vector keeps the object alive until the test ends, so callers borrow
        // the returned pointer and must not release it.
        cFSObject* object = held.emplace_back(AdoptRef(new cFSObject(FSName("/home/guest")))).Get();
        cFileStatInfo status;
        status.dev = 2049;
        status.mode = 040755;
        status.nlink = 3;
        status.uid = 500;
        status.gid = 501;
        status.size = 1234567;
        status.atime = 1000000000;
        status.mtime = 1100000000;
        status.ctime = 1200000000;
        status.blksize = 4096;
        status.blocks = 8;
        status.fileType = cFileStatInfo::TY_DIR;
        object->Props().SetFromStatus(status, cFSPropSet::StatusProps());
        return object;
    }

    static TSTRING Machine()
    {
        TSTRING name;
        iFSServices::GetInstance().GetMachineName(name);
        return name;
    }

    std::vector<tRefHolder<cFSObject>> held;
};

TEST_F(FSPropDisplayerTest, ANewDisplayer)
{
    cFSPropDisplayer d;
    cFCOPropVector converted(32);
    // Bits 4 to 13 give the mask 0x3ff0, the second word of the bytes below, after the vector's
    // size of 0x20 (32). The third word is the lazy flag and the last two are the empty name
    // caches.
    for (int i = 4; i <= 13; ++i)
        converted.AddItem(i);
    EXPECT_EQ(d.GetPropsConverted(), converted);
    EXPECT_FALSE(d.GetLazy());
    for (int i = 0; i < 20; ++i)
        EXPECT_FALSE(d.IsMultiLineProp(i));
    EXPECT_EQ(WriteBody(d), Hex("00000020 00003ff0 00000000 00000000 00000000"));
}

TEST_F(FSPropDisplayerTest, EachPropertysText)
{
    KV_USE_LOCALE(locale, "en_US.UTF-8");
    cFSObject* object = MakeObject();
    cFSPropSet& props = object->Props();
    // Finishing without adding data gives the digest of no bytes. Its 128 bits, at six to a
    // character, need the 22 characters checked below.
    props.Signature(cFSPropSet::PROP_MD5)->Init();
    props.Signature(cFSPropSet::PROP_MD5)->Finit();
    props.SetDefined(cFSPropSet::PROP_MD5);
    props.SetUndefined(cFSPropSet::PROP_SHA);

    cFSPropDisplayer d;
    d.AddOwnerName(500, u"guest");
    TSTRING time;
    const struct {
        int index;
        TSTRING text;
    } cases[] = {
        {cFSPropSet::PROP_OBJECT_TYPE, u"Directory"},
        {cFSPropSet::PROP_DEV, u"2049"},
        {cFSPropSet::PROP_MODE, u"drwx"},
        {cFSPropSet::PROP_NLINK, u"3"},
        {cFSPropSet::PROP_UID, u"guest (500)"},
        {cFSPropSet::PROP_GID, u"501"}, // no name cached
        {cFSPropSet::PROP_SIZE, u"1,234,567"},
        {cFSPropSet::PROP_MTIME, cKVLocale::FormatDateTime(1100000000, time)},
        {cFSPropSet::PROP_BLOCK_SIZE, u"4,096"},
        {cFSPropSet::PROP_GROWING_FILE, u"1234567"}, // not converted
        {cFSPropSet::PROP_MD5, props.GetPropAt(cFSPropSet::PROP_MD5)->AsString()},
        {cFSPropSet::PROP_SHA, u"n/a"},
        {cFSPropSet::PROP_ACL, u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(d.FormatProp(object, c.index, 0, 0), c.text) << c.index;
    EXPECT_EQ(props.GetPropAt(cFSPropSet::PROP_MD5)->AsString().size(), 22u);

    // The mode text keeps four characters.
    cFileStatInfo status;
    // A regular file with mode 0444 would read -r--r--r-- in full; the first four characters keep
    // the type and the owner's rights.
    status.mode = 0100444;
    props.SetFromStatus(status, cFSPropSet::StatusProps());
    EXPECT_EQ(d.FormatProp(object, cFSPropSet::PROP_MODE, 0, 0), u"-r--");
    props.SetUndefined(cFSPropSet::PROP_UID);
    EXPECT_EQ(d.FormatProp(object, cFSPropSet::PROP_UID, 0, 0), u"n/a");
}

TEST_F(FSPropDisplayerTest, DetailsAndTheirHeader)
{
    KV_USE_LOCALE(locale, "en_US.UTF-8");
    cFSPropDisplayer d;
    tRefHolder<cFSObject> blank = AdoptRef(new cFSObject);
    EXPECT_EQ(d.GetDetails(blank.Get()), u" XXXXXXXXX   XXXXXXXXX            XXX        XXXXXXXXXXXXXXXXX");

    cFSObject* object = MakeObject();
    d.AddOwnerName(500, u"guest");
    TSTRING time;
    cKVLocale::FormatDateTime(1100000000, time);
    EXPECT_EQ(d.GetDetails(object), Padded(u"drwx", 11) + Padded(u"guest (500)", 20) + Padded(u"1,234,567", 10)
                                        + Padded(time, 10));

    // The argument indents the dashes but not the titles: 2 puts three spaces before them, 0 puts
    // one. The check for 0 starts at the newline and so leaves out the title line.
    EXPECT_EQ(d.GetDetailsHeader(2), u" Mode        UID                  Size       Modify Time\n"
                                     u"   ------      ----------           ---------- ----------");
    EXPECT_EQ(d.GetDetailsHeader(0).substr(d.GetDetailsHeader(0).find(u'\n')), u"\n ------      ----------           ---------- ----------");
}

TEST_F(FSPropDisplayerTest, NamesAreThoseOfTheRecordedIds)
{
    if (!IsRoot())
        GTEST_SKIP() << "changing a file's owner needs root";
    cTempDir dir;
    const std::string path = dir.WriteFile("f", "");
    ASSERT_EQ(::chown(path.c_str(), 0, 0), 0);
    tRefHolder<cFSObject> object = AdoptRef(new cFSObject(FSName(path)));
    cFileStatInfo status;
    iFSServices::GetInstance().Stat(NativeToWide(path), status);
    object->Props().SetFromStatus(status, cFSPropSet::StatusProps());
    // The file changes hands after it was recorded: the report names the
    // owner recorded.
    ASSERT_EQ(::chown(path.c_str(), 4242, 4242), 0);

    cFSPropDisplayer d;
    // Loads the names before anything is formatted. Asking the file itself would now give 4242, so
    // the texts below match only if the ids stored in the object are used.
    d.InitForFCO(object.Get());
    EXPECT_EQ(d.FormatProp(object.Get(), cFSPropSet::PROP_UID, 0, 0), Machine() + u"\\root (0)");
    EXPECT_EQ(d.FormatProp(object.Get(), cFSPropSet::PROP_GID, 0, 0), Machine() + u"\\root (0)");
}

TEST_F(FSPropDisplayerTest, LazyLookupAndFailedLookups)
{
    cFSObject* object = MakeObject();
    cFileStatInfo status;
    status.uid = 0;
    status.gid = 0x7FFFFFF0; // no group has it
    object->Props().SetFromStatus(status, cFSPropSet::StatusProps());

    // With lazy off, a name not yet cached is not looked up and uid 0 shows as a bare number; with
    // it on, PropAsString looks the name up. The group shows as 2147483632, which is 0x7FFFFFF0,
    // because its lookup fails.
    cFSPropDisplayer eager;
    EXPECT_EQ(eager.PropAsString(object, cFSPropSet::PROP_UID, 0, 0), u"0");
    cFSPropDisplayer lazy;
    lazy.SetLazy(true);
    EXPECT_EQ(lazy.PropAsString(object, cFSPropSet::PROP_UID, 0, 0), Machine() + u"\\root (0)");
    EXPECT_EQ(lazy.PropAsString(object, cFSPropSet::PROP_GID, 0, 0), u"2147483632");
    TSTRING name;
    EXPECT_FALSE(lazy.GetGroupName(0x7FFFFFF0, name));
    // A failed lookup is kept as an empty name and asked again later; a
    // name found then takes its place.
    lazy.AddGroupName(0x7FFFFFF0, u"late");
    EXPECT_EQ(lazy.FormatProp(object, cFSPropSet::PROP_GID, 0, 0), u"late (2147483632)");
}

TEST_F(FSPropDisplayerTest, MergeAndClone)
{
    cFSPropDisplayer mine, other;
    mine.AddOwnerName(7, u"y");
    other.AddOwnerName(7, u"x");
    other.AddOwnerName(8, u"z");
    other.AddGroupName(9, u"g");
    other.SetLazy(true);
    cFSPropDisplayer* read = dynamic_cast<cFSPropDisplayer*>(ReadTyped(WriteTyped(&other)));
    ASSERT_NE(read, nullptr);
    std::unique_ptr<cFSPropDisplayer> back(read);

    // A name already held wins: 7 stays y although the other side has x, while owner 8 and group 9
    // are new and get added. The lazy flag is not merged.
    mine.Merge(back.get());
    TSTRING name;
    ASSERT_TRUE(mine.GetOwnerName(7, name));
    EXPECT_EQ(name, u"y");
    ASSERT_TRUE(mine.GetOwnerName(8, name));
    EXPECT_EQ(name, u"z");
    ASSERT_TRUE(mine.GetGroupName(9, name));
    EXPECT_FALSE(mine.GetLazy());

    // A clone takes the caches but starts with lazy off. The comparison therefore skips 12 bytes:
    // size, mask and the differing flag, four bytes each.
    std::unique_ptr<iFCOPropDisplayer> clone(back->Clone());
    EXPECT_FALSE(clone->GetLazy());
    EXPECT_TRUE(back->GetLazy());
    EXPECT_EQ(WriteBody(*clone).substr(12), WriteBody(*back).substr(12)); // the caches, after vector and flag
}

TEST_F(FSPropDisplayerTest, AStoredDisplayerNeedsNoLookup)
{
    cFSObject* object = MakeObject();
    cFSPropDisplayer recorded;
    recorded.AddOwnerName(500, u"guest");
    recorded.AddGroupName(501, u"staff");
    const std::string bytes = WriteTyped(&recorded);

    // Set up before the record is read, so that lookups during reading would count too. Lazy is
    // then switched on because a name missing from the caches would cause a lookup; a count of 0
    // shows that both came from the record.
    cFaultSecurityBackend security; // records the lookups
    std::unique_ptr<cFSPropDisplayer> back(dynamic_cast<cFSPropDisplayer*>(ReadTyped(bytes)));
    ASSERT_NE(back, nullptr);
    back->SetLazy(true);
    EXPECT_EQ(back->PropAsString(object, cFSPropSet::PROP_UID, 0, 0), u"guest (500)");
    EXPECT_EQ(back->PropAsString(object, cFSPropSet::PROP_GID, 0, 0), u"staff (501)");
    EXPECT_EQ(security.Count("LookupAccountSidW"), 0);
}

TEST_F(FSPropDisplayerTest, DamagedRecordsAreRefused)
{
    cFSPropDisplayer d;
    cMemoryArchive archive;
    cSerializerImpl serializer(&archive, cSerializerImpl::S_READ);
    serializer.Begin();
    try {
        // The archive is still empty, so the mismatch must come from the version check, before any
        // byte is read.
        d.Read(&serializer, 2);
        FAIL() << "no error";
    } catch (const eSerializerVersionMismatch& e) {
        EXPECT_EQ(e.GetMsg(), u"Property Displayer Read");
    }
    d.AddOwnerName(1, u"kept");
    // The size, the mask and a lazy flag of 1 are well formed, but ffffffff stands where the first
    // cache's count belongs. Lazy staying false below shows that Read changes nothing in the
    // displayer until the record has proved good.
    Fill(archive, Hex("00000020 00003ff0 00000001 ffffffff"));
    EXPECT_THROW(d.Read(&serializer, 1), eSerializerInputStreamFmt);
    TSTRING name;
    EXPECT_TRUE(d.GetOwnerName(1, name)); // unchanged
    EXPECT_FALSE(d.GetLazy());
}

} // namespace
