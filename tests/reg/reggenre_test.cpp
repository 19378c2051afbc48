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

class RegGenreTest : public testing::Test {
protected:
    void SetUp() override { UseRegGenre(); }
};

// The names of a property mask text: those after '+' and those after '-'.
std::pair<std::set<TSTRING>, std::set<TSTRING>> MaskNames(const TSTRING& mask)
{
    std::set<TSTRING> added, removed;
    bool adding = true;
    size_t at = 0;
    while (at < mask.size()) {
        size_t end = mask.find(u' ', at);
        if (end == TSTRING::npos)
            end = mask.size();
        TSTRING word = mask.substr(at, end - at);
        if (word == u"+" || word == u"-")
            adding = word == u"+";
        else if (!word.empty())
            (adding ? added : removed).insert(word.substr(1));
        at = end + 1;
    }
    return {added, removed};
}

TEST_F(RegGenreTest, PackageRegistersTheGenreItsStringsAndErrors)
{
    cGenreSwitcher& switcher = cGenreSwitcher::GetInstance();
    EXPECT_TRUE(switcher.IsGenreRegistered(cGenreSwitcher::GENRE_NTREG));
    EXPECT_NE(switcher.GetDefaultGenre(), cGenreSwitcher::GENRE_NTREG);
    EXPECT_EQ(TSTRING(switcher.GenreToString(cGenreSwitcher::GENRE_NTREG, true)), u"Windows NT Registry");
    EXPECT_EQ(TSTRING(switcher.GenreToString(cGenreSwitcher::GENRE_NTREG, false)), u"NTREG");
    EXPECT_TRUE(cGenreSwitcher::IsGenreAppropriate(cGenreSwitcher::GENRE_NTREG));
    EXPECT_EQ(switcher.GetFactoryForGenre(cGenreSwitcher::GENRE_NTREG), &cRegPackage::GetInstance().GetFactory());

    const cErrorMessageTable& errors = cErrorMessageTable::GetInstance();
    EXPECT_EQ(errors.Lookup(eRegPropCalc::ErrorId()), u"NT Registry property calculation error.");
    EXPECT_EQ(errors.Lookup(eRegPropCalcSecnamePriv::ErrorId()),
              u"SeSecurityNamePrivilege could not be set.\nKorvane will be unable to access SACLs.");
    EXPECT_EQ(errors.Lookup(eRegUtil::ErrorId()), u"NT Registry error.");
    EXPECT_EQ(errors.Lookup(eRegUtilInvalidHive::ErrorId()), u"Invalid Registry hive specified.");
    EXPECT_EQ(eRegUtilInvalidHive::ErrorId(), eError::ComputeId("eRegUtilInvalidHive"));

    for (int id = 0; id <= 66; ++id)
        EXPECT_FALSE(RegString(id).empty()) << id;
    EXPECT_TRUE(RegString(67).empty());
    EXPECT_EQ(RegString(17), u"type");
    EXPECT_EQ(RegString(6), u"HKU");
    // ReadOnly leaves out exactly write, sha and haval; Dynamic keeps only
    // the descriptor's parts, the class, the type and the descriptor size.
    auto [added, removed] = MaskNames(RegString(STR_REG_VAL_READONLY));
    EXPECT_EQ(removed, (std::set<TSTRING>{u"write", u"sha", u"haval"}));
    EXPECT_EQ(added.size(), 17u);
    auto [kept, left] = MaskNames(RegString(STR_REG_VAL_DYNAMIC));
    EXPECT_EQ(kept, (std::set<TSTRING>{u"owner", u"group", u"dacl", u"sacl", u"sdc", u"classname", u"datatype",
                                       u"sdsize"}));
    EXPECT_EQ(left.size(), 12u);
    EXPECT_EQ(MaskNames(RegString(STR_REG_VAL_IGNOREALL)).second.size(), 20u);
    EXPECT_EQ(MaskNames(RegString(STR_REG_VAL_IGNORENONE)).first.size(), 20u);
}

TEST_F(RegGenreTest, PropertySetNamesValuesAndRecord)
{
    cRegPropSet set;
    EXPECT_EQ(set.GetNumProps(), 21);
    EXPECT_TRUE(set.GetValidVector().IsEmpty());
    EXPECT_TRUE(set.GetUndefinedVector().IsEmpty());
    const TCHAR* const names[21] = {
        u"Object Type", u"Data Type", u"Data Length", u"CRC32", u"MD5", u"SHA", u"HAVAL", u"Class",
        u"Number of Subkeys", u"Max Subkey Name Len", u"Max Class Name Len", u"Number of Values",
        u"Max Value Name Len", u"Max Value Data Len", u"SD Size", u"SD Control", u"Owner", u"Group", u"Write Time",
        u"DACL", u"SACL"};
    for (int i = 0; i < 21; ++i) {
        EXPECT_EQ(set.GetPropName(i), names[i]) << i;
        EXPECT_EQ(set.GetPropIndex(names[i]), i) << i;
        ASSERT_NE(set.GetPropAt(i), nullptr) << i;
    }
    EXPECT_EQ(set.GetPropIndex(u"write"), -1);
    EXPECT_EQ(set.GetPropAt(21), nullptr);
    EXPECT_EQ(set.GetPropAt(-1), nullptr);
    EXPECT_THROW(set.GetPropName(21), eInternal);
    EXPECT_EQ(set.GetPropAt(16)->AsString(), u"Null");
    EXPECT_EQ(set.GetPropAt(17)->AsString(), u"Null");
    for (auto [value, text] : {std::pair{1, u"Key"}, std::pair{2, u"Value"}, std::pair{0, u"Invalid"},
                               std::pair{7, u"Invalid"}})
        EXPECT_EQ(cRegPropObjType(value).AsString(), text);

    // A value: its key properties are valid and undefined, and have no record.
    set.ObjectType().SetValue(cRegPropSet::TYPE_VALUE);
    set.SetDefined(0);
    set.Int32(cRegPropSet::PROP_DATA_LENGTH).SetValue(12);
    set.SetDefined(cRegPropSet::PROP_DATA_LENGTH);
    set.Class().SetValue(u"ignored");
    set.SetUndefined(cRegPropSet::PROP_CLASS);
    EXPECT_EQ(set.GetPropAt(7), cFCOUndefinedProp::GetInstance());

    cRegPropSet read;
    ReadBody(read, WriteBody(set), 1);
    EXPECT_EQ(read.GetValidVector(), set.GetValidVector());
    EXPECT_EQ(read.GetUndefinedVector(), set.GetUndefinedVector());
    EXPECT_EQ(read.GetPropAt(2)->Compare(set.GetPropAt(2), iFCOProp::OP_EQ), iFCOProp::CMP_TRUE);
    EXPECT_TRUE(read.Class().GetValue().empty());
    EXPECT_THROW(ReadBody(read, WriteBody(set), 2), eSerializerVersionMismatch);

    // Copying a defined value over an undefined one defines it.
    cRegPropSet target;
    target.SetUndefined(cRegPropSet::PROP_DATA_LENGTH);
    cFCOPropVector which(32);
    which.AddItem(cRegPropSet::PROP_DATA_LENGTH);
    which.AddItem(cRegPropSet::PROP_CLASS);
    target.CopyProps(&set, which);
    EXPECT_TRUE(target.GetValidVector().ContainsItem(2));
    EXPECT_FALSE(target.GetUndefinedVector().ContainsItem(2));
    EXPECT_EQ(target.GetPropAt(2)->AsString(), u"12");
    EXPECT_EQ(target.GetPropAt(7), cFCOUndefinedProp::GetInstance());
    target.InvalidateProps(which);
    EXPECT_FALSE(target.GetValidVector().ContainsItem(2));
}

TEST_F(RegGenreTest, ObjectsNamesCapsCloneAndRecord)
{
    tRefHolder<cRegObject> blank = AdoptRef(new cRegObject);
    EXPECT_EQ(blank->GetName().AsString(), u"undefined\\");
    EXPECT_FALSE(blank->GetName().IsCaseSensitive());
    EXPECT_TRUE(blank->Props().GetValidVector().IsEmpty());

    const struct {
        const char16_t* name;
        int32_t type;
        uint32_t caps;
    } cases[] = {{u"HKEY_USERS", 1, 1}, {u"HKEY_USERS\\a\\+v", 2, 2}, {u"HKEY_USERS\\a", 0, 2}, {u"HKEY_USERS", 0, 0},
                 {u"HKEY_USERS\\a", 1, 3}};
    for (const auto& c : cases) {
        tRefHolder<cRegObject> object = AdoptRef(new cRegObject(cFCOName(c.name, &cRegNameInfo::GetInstance())));
        object->Props().ObjectType().SetValue(c.type);
        EXPECT_EQ(object->GetCaps(), c.caps) << Narrow(c.name);
    }

    tRefHolder<cRegObject> key = AdoptRef(new cRegObject(RegName(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\A+B")));
    key->Props().ObjectType().SetValue(1);
    key->Props().SetDefined(0);
    key->Props().Int32(cRegPropSet::PROP_NUM_SUBKEYS).SetValue(3);
    key->Props().SetDefined(cRegPropSet::PROP_NUM_SUBKEYS);
    key->Props().WriteTime().SetValue(1234567890);
    key->Props().SetDefined(cRegPropSet::PROP_WRITE_TIME);
    key->Props().SetUndefined(cRegPropSet::PROP_MD5);
    std::vector<BYTE> sid = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0};
    key->Props().Owner().SetSid(sid.data());
    key->Props().SetDefined(cRegPropSet::PROP_OWNER);

    tRefHolder<cRegObject> clone = RefCast<cRegObject>(key->Clone());
    const tRefHolder<cRegObject> object = ReadTypedRef<cRegObject>(WriteTyped(key.Get()));
    ASSERT_NE(object.Get(), nullptr);
    for (cRegObject* copy : {clone.Get(), object.Get()}) {
        EXPECT_EQ(copy->GetName().GetRelationship(key->GetName()), cFCOName::REL_EQUAL);
        EXPECT_EQ(copy->Props().GetValidVector(), key->Props().GetValidVector());
        EXPECT_EQ(copy->Props().GetUndefinedVector(), key->Props().GetUndefinedVector());
        for (int i : {0, 8, 16, 18})
            EXPECT_EQ(copy->Props().GetPropAt(i)->Compare(key->Props().GetPropAt(i), iFCOProp::OP_EQ),
                      iFCOProp::CMP_TRUE)
                << i;
    }
    EXPECT_EQ(object->Props().Owner().AsString(), u"S-1-5-32-544");

    tRefHolder<cRegObject> blankRead = AdoptRef(new cRegObject);
    EXPECT_THROW(ReadBody(*blankRead.Get(), WriteBody(*key.Get()), 2), eSerializerVersionMismatch);
}

TEST_F(RegGenreTest, FactoryProductsAndLooseDirectoryMask)
{
    cRegFactory& factory = cRegPackage::GetInstance().GetFactory();
    cFCOPropVector mask = factory.GetLooseDirMask();
    cFCOPropVector expected(32);
    for (int i : {8, 9, 11, 12, 13, 18})
        expected.AddItem(i);
    EXPECT_EQ(mask, expected);
    EXPECT_EQ(mask.GetSize(), 32);
    EXPECT_EQ(factory.GetNameInfo(), &cRegNameInfo::GetInstance());
    EXPECT_EQ(factory.GetNameInfo()->GetDelimiter(), u'\\');
    EXPECT_EQ(factory.GetNameTranslator(), &cRegNameTranslator::GetInstance());
    iSerRefCountObj* made = factory.GetCreateFunc()();
    EXPECT_NE(dynamic_cast<cRegObject*>(made), nullptr);
    made->Release();
    std::unique_ptr<iFCOPropCalc> calc(factory.CreatePropCalc());
    EXPECT_EQ(calc->GetExistingPropsMode(), 1);
    std::unique_ptr<iFCOPropDisplayer> displayer(factory.CreatePropDisplayer());
    EXPECT_NE(dynamic_cast<cRegPropDisplayer*>(displayer.get()), nullptr);
    std::unique_ptr<iFCODataSourceIter> iter(factory.CreateDataSourceIter());
    EXPECT_FALSE(iter->IsCaseSensitive());
}

class RegDisplayerTest : public RegGenreTest {
protected:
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
    cFCOPropVector converted(32);
    for (int i = 1; i <= 20; ++i)
        if (i < 3 || i > 6)
            converted.AddItem(i);
    EXPECT_EQ(displayer.GetPropsConverted(), converted);

    tRefHolder<cRegObject> value = AdoptRef(new cRegObject(RegValueName(u"HKEY_USERS\\x", u"v")));
    cRegPropSet& props = value->Props();
    auto set = [&props](int index, int32_t v) {
        props.Int32(index).SetValue(v);
        props.SetDefined(index);
    };
    set(cRegPropSet::PROP_DATA_TYPE, 4);
    EXPECT_EQ(displayer.FormatProp(value.Get(), 1, 0, 0), u"REG_DWORD");
    set(cRegPropSet::PROP_DATA_TYPE, 10);
    EXPECT_EQ(displayer.FormatProp(value.Get(), 1, 0, 0), u"Unknown");
    set(cRegPropSet::PROP_DATA_LENGTH, 1234567);
    EXPECT_EQ(displayer.FormatProp(value.Get(), 2, 0, 0), u"1234567");
    set(cRegPropSet::PROP_SD_CONTROL, 0x8014);
    EXPECT_EQ(displayer.FormatProp(value.Get(), 15, 0, 0), u"8014");
    props.Class().SetValue(u"abc");
    props.SetDefined(cRegPropSet::PROP_CLASS);
    EXPECT_EQ(displayer.FormatProp(value.Get(), 7, 0, 0), u"\"abc\"");
    props.Class().SetValue(u"a\tb");
    EXPECT_EQ(displayer.FormatProp(value.Get(), 7, 0, 0).find(u'\t'), TSTRING::npos);
    std::vector<BYTE> admins = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0};
    props.Owner().SetSid(admins.data());
    props.SetDefined(cRegPropSet::PROP_OWNER);
    const TSTRING owner = displayer.FormatProp(value.Get(), 16, 0, 0);
    EXPECT_EQ(owner, props.Owner().GetAccountName() + u"\n(S-1-5-32-544)");
    EXPECT_NE(owner.find(u"Administrators"), TSTRING::npos);
    EXPECT_TRUE(displayer.IsMultiLineProp(16));
    EXPECT_TRUE(displayer.IsMultiLineProp(20));
    EXPECT_FALSE(displayer.IsMultiLineProp(15));
    props.SetUndefined(cRegPropSet::PROP_GROUP);
    EXPECT_EQ(displayer.FormatProp(value.Get(), 17, 0, 0), u"n/a");

    // The hashes are not converted: their own text; once merged in, nothing.
    props.SetDefined(cRegPropSet::PROP_CRC32);
    EXPECT_EQ(displayer.FormatProp(value.Get(), 3, 0, 0), props.GetPropAt(3)->AsString());
    cRegPropDisplayer merged;
    struct cHashDisplayer : cRegPropDisplayer {
        cHashDisplayer() { const_cast<cFCOPropVector&>(GetPropsConverted()).AddItem(3); }
    } hashes;
    merged.Merge(&hashes);
    EXPECT_TRUE(merged.GetPropsConverted().ContainsItem(3));
    EXPECT_EQ(merged.FormatProp(value.Get(), 3, 0, 0), u"");
}

TEST_F(RegDisplayerTest, DetailsLineHeaderAndRecord)
{
    cRegPropDisplayer displayer;
    tRefHolder<cRegObject> none = AdoptRef(new cRegObject(RegName(u"HKEY_USERS\\x")));
    auto column = [](const TSTRING& text, size_t width) { return u" " + text + TSTRING(width - text.size(), u' '); };
    EXPECT_EQ(displayer.GetDetails(none.Get()),
              column(u"XXXX", 12) + column(u"XXXXXXXXX", 31) + column(u"XXXXXXX", 26));

    tRefHolder<cRegObject> value = AdoptRef(new cRegObject(RegValueName(u"HKEY_USERS\\x", u"v")));
    value->Props().ObjectType().SetValue(2);
    value->Props().SetDefined(0);
    value->Props().SetUndefined(cRegPropSet::PROP_OWNER);
    value->Props().SetUndefined(cRegPropSet::PROP_WRITE_TIME);
    EXPECT_EQ(displayer.GetDetails(value.Get()), column(u"Value", 12) + column(u"n/a", 31) + column(u"n/a", 26));

    // An owner without a known account shows as its SID, never as "Unknown".
    tRefHolder<cRegObject> key = AdoptRef(new cRegObject(RegName(u"HKEY_USERS\\x")));
    std::vector<BYTE> unknown = kvtest::TestSid(u"S-1-5-21-1-2-3-4444");
    key->Props().Owner().SetSid(unknown.data());
    key->Props().SetDefined(cRegPropSet::PROP_OWNER);
    EXPECT_EQ(displayer.GetDetails(key.Get()).substr(13, 32), column(u"S-1-5-21-1-2-3-4444", 31));

    EXPECT_EQ(displayer.GetDetailsHeader(4), column(u"Object Type", 12) + column(u"Owner", 31)
                                                 + column(u"Write Time", 26) + u"\n    " + column(u"-----------", 12)
                                                 + column(u"-----", 31) + column(u"---------------", 26));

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
