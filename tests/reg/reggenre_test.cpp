/*
 * Exercises the registry genre through its string and error tables, its property set with the
 * binary record, and the displayer that turns properties into text. MaskNames splits mask strings
 * into sets, so masks are compared by name and not by spelling. The property tests keep two marks
 * apart, valid and undefined: a property can be valid yet have no value, and then a shared
 * undefined object takes its place. The displayer tests add a fixed locale on top of the genre
 * set-up.
 */
#include "core/coreerrors.h"
#include "core/errortable.h"
#include "fco/fcodatasourceiter.h"
#include "fco/fcopropcalc.h"
#include "fco/fcoundefprop.h"
#include "fco/genreswitcher.h"
#include "reg/regerrors.h"
#include "reg/regfactory.h"
#include "reg/regnames.h"
#include "reg/regpackage.h"
#include "reg/regpropdisplayer.h"
#include "reg/regpropset.h"
#include "tests/support/sdsupport.h"
#include "tests/reg/regtest.h"

#include <memory>
#include <set>
#include <sstream>

using namespace kvtest;

namespace {

using P = cRegPropSet;

class RegGenreTest : public testing::Test {
protected:
    void SetUp() override { UseRegGenre(); }
};

// The names of a property mask text: those after '+' and those after '-'.
std::pair<std::set<TSTRING>, std::set<TSTRING>> MaskNames(const TSTRING& mask)
{
    // Words are split at spaces. A lone + or - switches the set that receives the following words,
    // and each other word loses its first character: "+ &write &sha - &haval" gives write and sha
    // as added and haval as removed.
    std::set<TSTRING> added, removed;
    bool adding = true;
    size_t at = 0;
    while (at < mask.size()) {
        size_t end = mask.find(u' ', at);
        if (end == TSTRING::npos)
            end = mask.size();
        // Two spaces in a row give an empty word. It must be skipped, since substr(1) on an empty
        // string throws.
        TSTRING word = mask.substr(at, end - at);
        if (word == u"+" || word == u"-")
            adding = word == u"+";
        else if (!word.empty())
            (adding ? added : removed).insert(word.substr(1));
        // After the last word this can pass the end of the mask; the loop condition then stops the
        // scan before another find.
        at = end + 1;
    }
    return {added, removed};
}

TEST_F(RegGenreTest, PackageStringsAndErrors)
{
    const cErrorMessageTable& errors = cErrorMessageTable::GetInstance();
    EXPECT_EQ(errors.Lookup(eRegPropCalc::ErrorId()), u"NT Registry property calculation error.");
    EXPECT_EQ(errors.Lookup(eRegPropCalcSecnamePriv::ErrorId()),
              u"SeSecurityNamePrivilege could not be set.\nKorvane will be unable to access SACLs.");
    EXPECT_EQ(errors.Lookup(eRegUtil::ErrorId()), u"NT Registry error.");
    EXPECT_EQ(errors.Lookup(eRegUtilInvalidHive::ErrorId()), u"Invalid Registry hive specified.");
    // The id follows from the class name's text, so renaming the class would change it.
    EXPECT_EQ(eRegUtilInvalidHive::ErrorId(), eError::ComputeId("eRegUtilInvalidHive"));

    // Ids 0 to 66 have text and 67 is the first without, which pins the size of the table. A
    // string added at the end has to move both bounds.
    for (int id = 0; id <= 66; ++id)
        EXPECT_FALSE(RegString(id).empty()) << id;
    EXPECT_TRUE(RegString(67).empty());
    EXPECT_EQ(RegString(17), u"type");
    EXPECT_EQ(RegString(6), u"HKU");
    // ReadOnly leaves out exactly write, sha and haval; Dynamic keeps only
    // the descriptor's parts, the class, the type and the descriptor size.
    auto [added, removed] = MaskNames(RegString(STR_REG_VAL_READONLY));
    EXPECT_EQ(removed, (std::set<TSTRING>{u"write", u"sha", u"haval"}));
    // The counts add up to twenty properties: 17 added and 3 removed here, 8 and 12 for the
    // dynamic mask, and all 20 on one side for the two ignore masks.
    EXPECT_EQ(added.size(), 17u);
    auto [kept, left] = MaskNames(RegString(STR_REG_VAL_DYNAMIC));
    EXPECT_EQ(kept, (std::set<TSTRING>{u"owner", u"group", u"dacl", u"sacl", u"sdc", u"classname", u"datatype",
                                       u"sdsize"}));
    EXPECT_EQ(left.size(), 12u);
    EXPECT_EQ(MaskNames(RegString(STR_REG_VAL_IGNOREALL)).second.size(), 20u);
    EXPECT_EQ(MaskNames(RegString(STR_REG_VAL_IGNORENONE)).first.size(), 20u);
}

TEST_F(RegGenreTest, PropertyValuesAndRecord)
{
    cRegPropSet set;
    EXPECT_TRUE(set.GetUndefinedVector().IsEmpty());
    EXPECT_EQ(set.GetPropAt(P::PROP_OWNER)->AsString(), u"Null");
    EXPECT_EQ(set.GetPropAt(P::PROP_GROUP)->AsString(), u"Null");
    // The values 0 and 7 lie on either side of the two known types, 1 and 2, and both read as
    // Invalid.
    for (auto [value, text] : {std::pair{1, u"Key"}, std::pair{2, u"Value"}, std::pair{0, u"Invalid"},
                               std::pair{7, u"Invalid"}})
        EXPECT_EQ(cRegPropObjType(value).AsString(), text);

    // A value: its key properties are valid and undefined, and have no record.
    set.ObjectType().SetValue(cRegPropSet::TYPE_VALUE);
    set.SetDefined(P::PROP_OBJECT_TYPE);
    set.Int32(P::PROP_DATA_LENGTH).SetValue(12);
    set.SetDefined(P::PROP_DATA_LENGTH);
    // The text is set before the property is marked undefined, so that the record can be shown to
    // leave it out: after reading, the class is empty.
    set.Class().SetValue(u"ignored");
    set.SetUndefined(P::PROP_CLASS);
    // This compares pointers: the shared undefined object itself must come back, not an equal
    // text.
    EXPECT_EQ(set.GetPropAt(P::PROP_CLASS), cFCOUndefinedProp::GetInstance());

    cRegPropSet read;
    ReadBody(read, WriteBody(set), 1);
    EXPECT_EQ(read.GetValidVector(), set.GetValidVector());
    EXPECT_EQ(read.GetUndefinedVector(), set.GetUndefinedVector());
    EXPECT_EQ(read.GetPropAt(P::PROP_DATA_LENGTH)->Compare(set.GetPropAt(P::PROP_DATA_LENGTH), iFCOProp::OP_EQ), iFCOProp::CMP_TRUE);
    EXPECT_TRUE(read.Class().GetValue().empty());
    // The same bytes are read with version 1 above and refused with version 2.
    EXPECT_THROW(ReadBody(read, WriteBody(set), 2), eSerializerVersionMismatch);

    // Copying a defined value over an undefined one defines it.
    cRegPropSet target;
    target.SetUndefined(P::PROP_DATA_LENGTH);
    cFCOPropVector which(32);
    which.AddItem(P::PROP_DATA_LENGTH);
    which.AddItem(P::PROP_CLASS);
    // The copy carries the source's state along with its value. The data length turns from
    // undefined to 12, while the class, undefined in the source, becomes undefined in the target
    // too.
    target.CopyProps(&set, which);
    EXPECT_TRUE(target.GetValidVector().ContainsItem(P::PROP_DATA_LENGTH));
    EXPECT_FALSE(target.GetUndefinedVector().ContainsItem(P::PROP_DATA_LENGTH));
    EXPECT_EQ(target.GetPropAt(P::PROP_DATA_LENGTH)->AsString(), u"12");
    EXPECT_EQ(target.GetPropAt(P::PROP_CLASS), cFCOUndefinedProp::GetInstance());
    // Invalidating takes the property out of the valid vector, which is a different state from
    // being undefined.
    target.InvalidateProps(which);
    EXPECT_FALSE(target.GetValidVector().ContainsItem(P::PROP_DATA_LENGTH));
}

class RegDisplayerTest : public RegGenreTest {
protected:
    // The override replaces the base set-up, so it has to call it to have the genre in place. The
    // fixed locale keeps the formatted numbers below independent of the machine, and the pointer
    // member holds it until the fixture is destroyed.
    void SetUp() override
    {
        RegGenreTest::SetUp();
        mLocale = std::make_unique<cScopedLocale>("C");
    }
    std::unique_ptr<cScopedLocale> mLocale;
};

TEST_F(RegDisplayerTest, PropertyTexts)
{
    cRegPropDisplayer displayer;
    // Indices 3 to 6 are left out, so 16 of the 20 properties are expected as converted.
    cFCOPropVector converted(32);
    for (int i = 1; i <= 20; ++i)
        if (i < 3 || i > 6)
            converted.AddItem(i);
    EXPECT_EQ(displayer.GetPropsConverted(), converted);

    tRefHolder<cRegObject> value = AdoptRef(new cRegObject(RegValueName(u"HKEY_USERS\\x", u"v")));
    cRegPropSet& props = value->Props();
    // Storing a value and marking it defined are separate steps, so the helper does both.
    auto set = [&props](int index, int32_t v) {
        props.Int32(index).SetValue(v);
        props.SetDefined(index);
    };
    set(P::PROP_DATA_TYPE, 4);
    EXPECT_EQ(displayer.FormatProp(value.Get(), P::PROP_DATA_TYPE, 0, 0), u"REG_DWORD");
    set(P::PROP_DATA_TYPE, 10);
    EXPECT_EQ(displayer.FormatProp(value.Get(), P::PROP_DATA_TYPE, 0, 0), u"Unknown");
    set(P::PROP_DATA_LENGTH, 1234567);
    EXPECT_EQ(displayer.FormatProp(value.Get(), P::PROP_DATA_LENGTH, 0, 0), u"1234567");
    set(P::PROP_SD_CONTROL, 0x8014);
    // The control bits are shown in hex without a prefix: 0x8014 reads as 8014, not as 32788.
    EXPECT_EQ(displayer.FormatProp(value.Get(), P::PROP_SD_CONTROL, 0, 0), u"8014");
    props.Class().SetValue(u"abc");
    props.SetDefined(P::PROP_CLASS);
    EXPECT_EQ(displayer.FormatProp(value.Get(), P::PROP_CLASS, 0, 0), u"\"abc\"");
    props.Class().SetValue(u"a\tb");
    // Only the absence of a raw tab is checked, not the form that replaces it.
    EXPECT_EQ(displayer.FormatProp(value.Get(), P::PROP_CLASS, 0, 0).find(u'\t'), TSTRING::npos);
    std::vector<BYTE> admins = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0};
    props.Owner().SetSid(admins.data());
    props.SetDefined(P::PROP_OWNER);
    const TSTRING owner = displayer.FormatProp(value.Get(), P::PROP_OWNER, 0, 0);
    // The account name and the SID stand on separate lines, which is why the owner counts as a
    // multi-line property below.
    EXPECT_EQ(owner, props.Owner().GetAccountName() + u"\n(S-1-5-32-544)");
    EXPECT_NE(owner.find(u"Administrators"), TSTRING::npos);
    EXPECT_TRUE(displayer.IsMultiLineProp(P::PROP_OWNER));
    EXPECT_TRUE(displayer.IsMultiLineProp(P::PROP_SACL));
    EXPECT_FALSE(displayer.IsMultiLineProp(P::PROP_SD_CONTROL));
    props.SetUndefined(P::PROP_GROUP);
    EXPECT_EQ(displayer.FormatProp(value.Get(), P::PROP_GROUP, 0, 0), u"n/a");

    // The hashes are not converted: their own text; once merged in, nothing.
    props.SetDefined(P::PROP_CRC32);
    EXPECT_EQ(displayer.FormatProp(value.Get(), P::PROP_CRC32, 0, 0), props.GetPropAt(P::PROP_CRC32)->AsString());
    cRegPropDisplayer merged;
    struct cHashDisplayer : cRegPropDisplayer {
        // The cast edits the displayer's own vector in place, so Merge meets a source that claims
        // CRC32 as converted.
        cHashDisplayer() { const_cast<cFCOPropVector&>(GetPropsConverted()).AddItem(P::PROP_CRC32); }
    } hashes;
    merged.Merge(&hashes);
    EXPECT_TRUE(merged.GetPropsConverted().ContainsItem(P::PROP_CRC32));
    EXPECT_EQ(merged.FormatProp(value.Get(), P::PROP_CRC32, 0, 0), u"");
}

TEST_F(RegDisplayerTest, DetailsLineHeaderAndRecord)
{
    cRegPropDisplayer displayer;
    tRefHolder<cRegObject> none = AdoptRef(new cRegObject(RegName(u"HKEY_USERS\\x")));
    // A column is one space and the text padded to the width, so it takes width + 1 characters:
    // Value at 12 gives 13. The text must not be longer than the width, because the unsigned
    // subtraction would wrap.
    auto column = [](const TSTRING& text, size_t width) { return u" " + text + TSTRING(width - text.size(), u' '); };
    // No property has been set on this object, and such columns are filled with X. The next object
    // marks owner and write time as undefined, and those show n/a.
    EXPECT_EQ(displayer.GetDetails(none.Get()),
              column(u"XXXX", 12) + column(u"XXXXXXXXX", 31) + column(u"XXXXXXX", 26));

    tRefHolder<cRegObject> value = AdoptRef(new cRegObject(RegValueName(u"HKEY_USERS\\x", u"v")));
    value->Props().ObjectType().SetValue(2);
    value->Props().SetDefined(P::PROP_OBJECT_TYPE);
    value->Props().SetUndefined(P::PROP_OWNER);
    value->Props().SetUndefined(P::PROP_WRITE_TIME);
    EXPECT_EQ(displayer.GetDetails(value.Get()), column(u"Value", 12) + column(u"n/a", 31) + column(u"n/a", 26));

    // An owner without a known account shows as its SID, never as "Unknown".
    tRefHolder<cRegObject> key = AdoptRef(new cRegObject(RegName(u"HKEY_USERS\\x")));
    std::vector<BYTE> unknown = kvtest::TestSid(u"S-1-5-21-1-2-3-4444");
    key->Props().Owner().SetSid(unknown.data());
    key->Props().SetDefined(P::PROP_OWNER);
    // The first column takes 13 characters, so the owner's starts at 13 and spans 1 + 31 = 32.
    EXPECT_EQ(displayer.GetDetails(key.Get()).substr(13, 32), column(u"S-1-5-21-1-2-3-4444", 31));

    // The argument indents the second header line by four spaces; the first line gets no indent.
    EXPECT_EQ(displayer.GetDetailsHeader(4), column(u"Object Type", 12) + column(u"Owner", 31)
                                                 + column(u"Write Time", 26) + u"\n    " + column(u"-----------", 12)
                                                 + column(u"-----", 31) + column(u"---------------", 26));

    // The flag is set before writing so that the copy's flag can be checked after the round trip.
    // The cast to the concrete type also shows that the typed record restores the right class.
    displayer.SetLazy(true);
    std::unique_ptr<iTypedSerializable> read(ReadTyped(WriteTyped(&displayer)));
    auto* copy = dynamic_cast<cRegPropDisplayer*>(read.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->GetLazy());
    EXPECT_EQ(copy->GetPropsConverted(), displayer.GetPropsConverted());
    std::unique_ptr<iFCOPropDisplayer> clone(displayer.Clone());
    EXPECT_EQ(clone->GetPropsConverted(), displayer.GetPropsConverted());
    EXPECT_THROW(ReadBody(*copy, WriteBody(displayer), 2), eSerializerVersionMismatch);
}

} // namespace
