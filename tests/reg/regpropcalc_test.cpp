// The calculator's and the iterator's answers where the registry says no,
// and the privilege that the SACL needs.
#include "core/coreerrors.h"
#include "fco/fcoundefprop.h"
#include "tests/support/faultbackend.h"
#include "reg/regdatasourceiter.h"
#include "reg/regerrors.h"
#include "reg/regnames.h"
#include "reg/regpropcalc.h"
#include "reg/regutil.h"
#include "tests/reg/regtest.h"
#include "tests/support/sdsupport.h"

#include <list>

using namespace kvtest;

namespace {

using tBytes = std::vector<BYTE>;

// The same key twice: kKey is relative to HKEY_LOCAL_MACHINE, as the cTestRegistry helpers expect,
// and kFull starts with the hive, as names do.
const std::u16string kKey = u"SOFTWARE\\Calc";
const std::u16string kFull = u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Calc";

// Builds the SID from text, so rid 500 gives S-1-5-21-1-2-3-500. The text is plain ASCII, so
// widening it character by character is enough.
tBytes Sid(DWORD rid)
{
    const std::string text = "S-1-5-21-1-2-3-" + std::to_string(rid);
    return TestSid(std::u16string(text.begin(), text.end()).c_str());
}

// A descriptor with one allowed ACE per SID, and a SACL when asked.
tBytes Descriptor(size_t aces, bool sacl = false)
{
    // The ACEs get the rids 1000, 1001 and so on, apart from the owner's 500 and the group's 513.
    // Without a SACL an empty byte vector is passed in its place.
    std::vector<tBytes> sids;
    for (size_t i = 0; i < aces; ++i)
        sids.push_back(Sid(static_cast<DWORD>(1000 + i)));
    return TestDescriptor(Sid(500), Sid(513), TestAcl(sids, ACCESS_ALLOWED_ACE_TYPE, 0x19, 0),
                          sacl ? TestAcl({Sid(1)}, SYSTEM_AUDIT_ACE_TYPE, 0x19, 0x40) : tBytes());
}

cFCOPropVector Props(std::initializer_list<int> indices)
{
    cFCOPropVector v(32);
    for (int i : indices)
        v.AddItem(i);
    return v;
}

// Each test starts with one key that has the class "c", a descriptor with one ACE, and a DWORD
// value, all in a registry directory of its own. Tests that count subkeys or list children rely on
// exactly this content.
class RegCalcTest : public testing::Test {
protected:
    void SetUp() override
    {
        UseRegGenre();
        tBytes sd = Descriptor(1);
        registry.CreateKey(kKey, u"c", &sd);
        registry.SetValue(kKey, u"Value", REG_DWORD, {1, 0, 0, 0});
    }

    // Built before SetUp runs, so the registry calls made there already go to the test's own
    // directory.
    cTestRegistry registry;
    cCollectBucket bucket;
};

TEST_F(RegCalcTest, PropertiesOfTheOtherKindAreValidAndUndefined)
{
    // 1 and 3 belong to values, 7, 8 and 16 to keys, so each object is asked for some properties
    // it cannot have.
    cFCOPropVector asked = Props({1, 3, 7, 8, 16});
    tRefHolder<cRegObject> key = Calculate(RegName(kFull), &bucket, &asked);
    ASSERT_TRUE(key.Get());
    const cRegPropSet& k = key->Props();
    // Index 0, the object type, is valid without being asked for, because the iterator sets it
    // when it makes the object.
    EXPECT_EQ(k.GetValidVector(), Props({0, 1, 3, 7, 8, 16}));
    // What the other kind owns is marked valid but undefined, so it counts as answered and not as
    // failed. For the value below it is the other way round: 7, 8 and 16.
    EXPECT_EQ(k.GetUndefinedVector(), Props({1, 3}));
    EXPECT_EQ(k.GetPropAt(cRegPropSet::PROP_NUM_SUBKEYS)->AsString(), u"0");
    EXPECT_EQ(k.GetPropAt(cRegPropSet::PROP_CLASS)->AsString(), u"c");

    tRefHolder<cRegObject> value = Calculate(RegValueName(kFull, u"Value"), &bucket, &asked);
    ASSERT_TRUE(value.Get());
    EXPECT_EQ(value->Props().GetValidVector(), Props({0, 1, 3, 7, 8, 16}));
    EXPECT_EQ(value->Props().GetUndefinedVector(), Props({7, 8, 16}));
    // The type is shown as its number; REG_DWORD is 4.
    EXPECT_EQ(value->Props().GetPropAt(cRegPropSet::PROP_DATA_TYPE)->AsString(), u"4");
    EXPECT_TRUE(bucket.posted.empty()) << bucket.Text();
}

TEST_F(RegCalcTest, TypeZeroGetsNothingAndExistingPropertiesStay)
{
    cRegPropCalc calc;
    calc.SetPropVector(AllPropsOf<cRegPropSet>());
    calc.SetErrorBucket(&bucket);
    tRefHolder<cRegObject> unknown = AdoptRef(new cRegObject(RegName(kFull)));
    // The type is marked defined but no value is set, so the calculator sees neither a key nor a
    // value and adds nothing.
    unknown->Props().SetDefined(cRegPropSet::PROP_OBJECT_TYPE); // type 0
    unknown->AcceptVisitor(calc.GetVisitor());
    EXPECT_EQ(unknown->Props().GetValidVector(), Props({0}));

    tRefHolder<cRegObject> key = AdoptRef(new cRegObject(RegName(kFull)));
    cRegPropSet& k = key->Props();
    k.ObjectType().SetValue(cRegPropSet::TYPE_KEY);
    k.SetDefined(cRegPropSet::PROP_OBJECT_TYPE);
    // Deliberately not the real count, which is 0, so that a recalculation would show.
    k.Int32(cRegPropSet::PROP_NUM_SUBKEYS).SetValue(77);
    k.SetDefined(cRegPropSet::PROP_NUM_SUBKEYS);
    k.SetDefined(cRegPropSet::PROP_OWNER); // a null SID
    // In the calculator's initial mode a property that is already valid is kept, even the owner
    // that holds no SID. Missing ones are still filled in, such as the value count of 1.
    key->AcceptVisitor(calc.GetVisitor());
    EXPECT_EQ(k.GetPropAt(cRegPropSet::PROP_NUM_SUBKEYS)->AsString(), u"77");
    EXPECT_EQ(k.GetPropAt(cRegPropSet::PROP_OWNER)->AsString(), u"Null");
    EXPECT_EQ(k.GetPropAt(cRegPropSet::PROP_NUM_VALUES)->AsString(), u"1");
    // With PROP_OVERWRITE the same visit replaces what is there: 77 becomes 0 and the owner gets
    // its real SID.
    calc.SetExistingPropsMode(iFCOPropCalc::PROP_OVERWRITE);
    key->AcceptVisitor(calc.GetVisitor());
    EXPECT_EQ(k.GetPropAt(cRegPropSet::PROP_NUM_SUBKEYS)->AsString(), u"0");
    EXPECT_NE(k.GetPropAt(cRegPropSet::PROP_OWNER)->AsString(), u"Null");
}

TEST_F(RegCalcTest, LongClassLargeDescriptorAndEmptyData)
{
    const std::u16string longClass(100, u'q');
    tBytes large = Descriptor(40);
    // Guards the premise of the test. Each ACE takes 36 bytes, 8 for header and mask and 28 for a
    // SID with five subauthorities, so 40 of them alone make 1440.
    ASSERT_GT(large.size(), 1024u);
    registry.CreateKey(kKey + u"\\Big", longClass, &large);
    registry.SetValue(kKey, u"Empty", REG_NONE, {});

    tRefHolder<cRegObject> big = Calculate(RegName(kFull + u"\\Big"), &bucket);
    ASSERT_TRUE(big.Get());
    EXPECT_EQ(big->Props().GetPropAt(cRegPropSet::PROP_CLASS)->AsString(), longClass);
    // The size property must match the stored descriptor byte for byte in length, which shows that
    // a large one is read whole.
    const std::string length = std::to_string(large.size());
    EXPECT_EQ(big->Props().GetPropAt(cRegPropSet::PROP_SD_SIZE)->AsString(), TSTRING(length.begin(), length.end()));
    EXPECT_NE(big->Props().GetPropAt(cRegPropSet::PROP_DACL)->AsString().find(u"Number of ACEs: 40"), TSTRING::npos);

    tRefHolder<cRegObject> empty = Calculate(RegValueName(kFull, u"Empty"), &bucket);
    ASSERT_TRUE(empty.Get());
    EXPECT_EQ(empty->Props().GetPropAt(cRegPropSet::PROP_DATA_TYPE)->AsString(), u"0");
    EXPECT_EQ(empty->Props().GetPropAt(cRegPropSet::PROP_DATA_LENGTH)->AsString(), u"0");
    // The hash of no data at all: started and finished with nothing fed in between. An empty value
    // must get this signature and not an undefined one.
    cMD5Signature md5;
    md5.Init();
    md5.Finit();
    EXPECT_EQ(empty->Props().GetPropAt(cRegPropSet::PROP_MD5)->AsString(), md5.AsString());
    EXPECT_TRUE(bucket.posted.empty()) << bucket.Text();
}

TEST_F(RegCalcTest, RegistryFailuresArePostedOncePerObject)
{
    cFaultRegistryBackend faults;
    faults.Fail("RegOpenKeyExW", ERROR_ACCESS_DENIED, 1, 1); // the iterator's look passes, the calculator's fails
    tRefHolder<cRegObject> key = Calculate(RegName(kFull), &bucket);
    ASSERT_TRUE(key.Get());
    ASSERT_EQ(bucket.posted.size(), 1u) << bucket.Text();
    EXPECT_EQ(bucket.Count<eWin32>(), 1);
    // Searching backwards from position 0 can match only at the start, so this checks the prefix;
    // the system's own error text may follow.
    EXPECT_EQ(bucket.posted[0].text.rfind(u"RegOpenKeyEx failed for HKEY_LOCAL_MACHINE\\SOFTWARE\\Calc", 0), 0u);
    EXPECT_TRUE(bucket.posted[0].flags & eError::NON_FATAL);
    EXPECT_EQ(key->Props().GetValidVector(), Props({0, 1, 2, 3, 4, 5, 6})); // only the value's, undefined

    const struct {
        const char* call;
        int skip;
        // The properties that are valid after the failure. A failed information query leaves only
        // the type and the value's undefined ones. A failed security query keeps what the
        // information query had already given, 7 to 14 and 18. A failed value query leaves the
        // key's properties, which are undefined for a value.
        cFCOPropVector computed;
    } rows[] = {
        {"RegQueryInfoKeyW", 0, Props({0, 1, 2, 3, 4, 5, 6})},
        {"RegGetKeySecurity", 0, Props({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 18})},
        {"RegQueryValueExW", 1, Props({0, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20})},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.call);
        // Both are emptied for each row, so that an error or a planned failure from the row before
        // cannot be counted again.
        bucket.posted.clear();
        faults.Clear();
        faults.Fail(row.call, ERROR_REGISTRY_CORRUPT, 1, row.skip);
        bool value = std::string(row.call) == "RegQueryValueExW";
        tRefHolder<cRegObject> object = Calculate(value ? RegValueName(kFull, u"Value") : RegName(kFull), &bucket);
        ASSERT_TRUE(object.Get());
        ASSERT_EQ(bucket.posted.size(), 1u) << bucket.Text();
        EXPECT_NE(bucket.posted[0].text.find(value ? u"SOFTWARE\\Calc|Value" : u"SOFTWARE\\Calc"), TSTRING::npos);
        cFCOPropVector valid = object->Props().GetValidVector();
        // Whether the SACL can be read depends on a privilege and not on the failure under test,
        // so it is taken out of both sides.
        valid.RemoveItem(cRegPropSet::PROP_SACL);
        cFCOPropVector expected = row.computed;
        expected.RemoveItem(cRegPropSet::PROP_SACL);
        EXPECT_EQ(valid, expected);
    }

    // A hive that is none of the seven: the hive error and nothing else.
    bucket.posted.clear();
    faults.Clear();
    // The count before the visit; the same count afterwards proves that the calculator made no
    // registry call for an unknown hive.
    const size_t calls = faults.Record().size();
    cRegPropCalc calc;
    calc.SetPropVector(AllPropsOf<cRegPropSet>());
    calc.SetErrorBucket(&bucket);
    // Built by hand because Calculate would send the name through the iterator first, and the
    // error has to come from the calculator.
    tRefHolder<cRegObject> wrong = AdoptRef(new cRegObject(cFCOName(u"HKLM\\SOFTWARE", &cRegNameInfo::GetInstance())));
    wrong->Props().ObjectType().SetValue(cRegPropSet::TYPE_KEY);
    wrong->AcceptVisitor(calc.GetVisitor());
    ASSERT_EQ(bucket.posted.size(), 1u) << bucket.Text();
    EXPECT_EQ(bucket.Count<eRegUtilInvalidHive>(), 1);
    EXPECT_EQ(faults.Record().size(), calls);
}

TEST_F(RegCalcTest, WithoutThePrivilegeNoSaclIsAskedFor)
{
    cFaultSecurityBackend security;
    // Must be in place before the calculator runs, since that is when the privilege is requested.
    security.RefuseAllPrivileges();
    cFaultRegistryBackend faults;
    {
        tRefHolder<cRegObject> key = Calculate(RegName(kFull), &bucket);
        ASSERT_TRUE(key.Get());
        EXPECT_EQ(bucket.Count<eRegPropCalcSecnamePriv>(), 1);
        // Only the SACL is given up; the DACL from the same descriptor is still read.
        EXPECT_FALSE(key->Props().GetValidVector().ContainsItem(cRegPropSet::PROP_SACL));
        EXPECT_TRUE(key->Props().GetValidVector().ContainsItem(cRegPropSet::PROP_DACL));
    }
    // Windows refuses an open that asks for ACCESS_SYSTEM_SECURITY without the privilege, so one
    // stray flag would cost the key all its properties and not just the SACL.
    for (const cRegistryCall& call : faults.Record()) {
        EXPECT_FALSE(call.access & ACCESS_SYSTEM_SECURITY) << call.call;
        EXPECT_FALSE(call.requested & SACL_SECURITY_INFORMATION) << call.call;
    }
    // One request fetches the rest of the descriptor; there is no failed try with the SACL
    // followed by a second one.
    EXPECT_EQ(faults.Count("RegGetKeySecurity"), 1);
}

TEST_F(RegCalcTest, AnUnreadableAccessListEndsOnlyItsOwnProperty)
{
    cFaultSecurityBackend security;
    // The failure hits one call only. The descriptor itself has been read by then, so owner and
    // group, which do not need this call, must survive.
    security.Fail("GetAclInformation", ERROR_INVALID_ACL, 1);
    tRefHolder<cRegObject> key = Calculate(RegName(kFull), &bucket);
    ASSERT_TRUE(key.Get());
    ASSERT_EQ(bucket.Count<eWin32>(), 1) << bucket.Text();
    EXPECT_NE(bucket.Text().find("GetAclInformation"), std::string::npos) << bucket.Text();
    const cFCOPropVector& valid = key->Props().GetValidVector();
    EXPECT_FALSE(valid.ContainsItem(cRegPropSet::PROP_DACL));
    EXPECT_TRUE(valid.ContainsItem(cRegPropSet::PROP_OWNER));
    EXPECT_TRUE(valid.ContainsItem(cRegPropSet::PROP_GROUP));
}

TEST_F(RegCalcTest, EveryCalculatorAliveReadsTheSacl)
{
    if (!kvtest::IsRoot())
        GTEST_SKIP() << "the SACL needs SeSecurityPrivilege, which only root holds";
    tBytes audited = Descriptor(1, true);
    registry.CreateKey(kKey + u"\\Audited", u"", &audited);
    // Held on the heap so that its end can be placed exactly. It stays alive while the calculators
    // inside Calculate come and go.
    auto first = std::make_unique<cRegPropCalc>();
    first->SetPropVector(AllPropsOf<cRegPropSet>());
    first->SetErrorBucket(&bucket);
    tRefHolder<cRegObject> a = Calculate(RegName(kFull + u"\\Audited"), &bucket);
    ASSERT_TRUE(a.Get());
    EXPECT_TRUE(a->Props().GetValidVector().ContainsItem(cRegPropSet::PROP_SACL));
    EXPECT_NE(a->Props().GetPropAt(cRegPropSet::PROP_SACL)->AsString().find(u"Audit"), TSTRING::npos);
    // A calculator made after the first visit, while the first lives, reads it too.
    tRefHolder<cRegObject> b = Calculate(RegName(kFull + u"\\Audited"), &bucket);
    EXPECT_TRUE(b->Props().GetValidVector().ContainsItem(cRegPropSet::PROP_SACL));
    // The calculators made by Calculate are gone, so this is the last one. Its end must drop the
    // privilege, both in the class's own state and in the process.
    first.reset();
    EXPECT_FALSE(cRegPropCalc::HasSecurityPrivilege());
    EXPECT_FALSE(IsPrivilegeEnabled(u"SeSecurityPrivilege"));
    EXPECT_TRUE(bucket.posted.empty()) << bucket.Text();
}

TEST_F(RegCalcTest, IteratorLooksUpStartPointsAndListsChildren)
{
    registry.CreateKey(kKey + u"\\One");
    registry.CreateKey(kKey + u"\\Two");
    registry.SetValue(kKey, u"Second", REG_SZ, Utf16Bytes(u"x"));
    std::list<TSTRING> names;
    // Subkeys come first, then values with a plus in front, which tells a value from a key of the
    // same name. "Value" comes from SetUp.
    cRegUtil::GetChildrenNames(kFull, names, &bucket);
    EXPECT_EQ(names, (std::list<TSTRING>{u"One", u"Two", u"+Value", u"+Second"}));

    cRegDataSourceIter iter;
    iter.SetErrorBucket(&bucket);
    // A start point that does not exist ends the iteration at once and posts the failed call with
    // the full name.
    iter.SeekToFCO(RegName(kFull + u"\\Missing"), false);
    EXPECT_TRUE(iter.Done());
    ASSERT_EQ(bucket.posted.size(), 1u);
    EXPECT_NE(bucket.posted[0].text.find(u"RegOpenKeyEx failed for HKEY_LOCAL_MACHINE\\SOFTWARE\\Calc\\Missing"),
              TSTRING::npos);
    // The same iterator can be sent to a new start. The bucket still holds the first error, so the
    // new one is looked for at the back.
    iter.SeekToFCO(RegValueName(kFull, u"Missing"), false);
    EXPECT_TRUE(iter.Done());
    EXPECT_NE(bucket.posted.back().text.find(
                  u"RegQueryValueEx failed for HKEY_LOCAL_MACHINE\\SOFTWARE\\Calc|Missing"),
              TSTRING::npos);

    // A listing that fails part way is posted; what came before stays.
    bucket.posted.clear();
    cFaultRegistryBackend faults;
    // The first subkey passes and the second call fails, so "Two" is lost while the values are
    // still listed.
    faults.Fail("RegEnumKeyExW", ERROR_REGISTRY_CORRUPT, 1, 1);
    // The list still holds the four names from above; the result shows that it is replaced and not
    // added to.
    cRegUtil::GetChildrenNames(kFull, names, &bucket);
    EXPECT_EQ(names, (std::list<TSTRING>{u"One", u"+Value", u"+Second"}));
    ASSERT_EQ(bucket.posted.size(), 1u);
    EXPECT_NE(bucket.posted[0].text.find(u"RegEnumKeyEx"), TSTRING::npos);
}

} // namespace
