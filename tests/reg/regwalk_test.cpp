// Walks of hive files the tests build: through the registry calls (hivex
// with the layer's own cells for classes, descriptors and times), and laid
// out the way the system writes them.
#include "core/coreerrors.h"
#include "fco/fcocompare.h"
#include "fco/fcoundefprop.h"
#include "platform/handles.h"
#include "reg/regdatasourceiter.h"
#include "reg/regnames.h"
#include "reg/regpropcalc.h"
#include "reg/regpropdisplayer.h"
#include "tests/reg/regtest.h"
#include "tests/support/hivewriter.h"
#include "tests/support/sdsupport.h"

#include <functional>
#include <map>
#include <memory>

using namespace kvtest;

namespace {

using tBytes = std::vector<BYTE>;

// Well-known SIDs: the Administrators group, the local system account and Everyone. Later checks
// compare against the first two as text.
const tBytes kAdmins = TestSid(u"S-1-5-32-544");
const tBytes kSystem = TestSid(u"S-1-5-18");
const tBytes kEveryone = TestSid(u"S-1-1-0");

// A descriptor whose DACL allows each SID to read.
tBytes Descriptor(const tBytes& owner, const tBytes& group, const std::vector<tBytes>& readers)
{
    return TestDescriptor(owner, group, TestAcl(readers));
}

// The signature of the data, computed apart from the calculator.
template <class S>
TSTRING Digest(const tBytes& data)
{
    S sig;
    sig.Init();
    sig.Update(data.data(), static_cast<int32_t>(data.size()));
    sig.Finit();
    return sig.AsString();
}

using cValueRow = kvtest::cTestValue;

std::vector<cValueRow> ValueRows() { return kvtest::ValuesOfEveryType(); }

const std::u16string kTest = u"SOFTWARE\\Korvane Test";

// gtest builds a fresh fixture for each test, so a test starts with its own registry and bucket,
// and the locale set in SetUp goes away with the fixture.
class RegWalkTest : public testing::Test {
protected:
    void SetUp() override
    {
        UseRegGenre();
        // Under the C locale, characters beyond ASCII are shown escaped, which the names expected
        // in the hive test rely on.
        mLocale = std::make_unique<cScopedLocale>("C");
    }

    // The first test checks this key's numbers: four subkeys, a longest name of 255 characters, a
    // class and one reader in the DACL. A subkey or value added here changes the counts expected
    // there.
    void BuildTestKey()
    {
        tBytes sd = Descriptor(kAdmins, kSystem, {kEveryone});
        registry.CreateKey(kTest, u"TestClass", &sd);
        for (const char16_t* sub : {u"Alpha", u"Beta+Plus", u"Zeta"})
            registry.CreateKey(kTest + u"\\" + TSTRING(sub));
        registry.CreateKey(kTest + u"\\" + std::u16string(255, u'k'));
        for (const cValueRow& row : ValueRows())
            registry.SetValue(kTest, row.name, row.type, row.data);
    }

    // The objects below a start point, each key's children listed once:
    // every object with all its properties computed, by its display name;
    // the posted errors go to the bucket.
    std::map<TSTRING, tRefHolder<cRegObject>> Walk(const cFCOName& start)
    {
        std::map<TSTRING, tRefHolder<cRegObject>> found;
        cRegPropCalc calc;
        calc.SetPropVector(AllPropsOf<cRegPropSet>());
        calc.SetErrorBucket(&bucket);
        auto record = [&](tRefHolder<iFCO> fco) {
            fco->AcceptVisitor(calc.GetVisitor());
            // The name is read before fco is moved into the map, since the move gives the holder
            // away.
            const TSTRING shown = cRegNameTranslator::GetInstance().ToStringDisplay(fco->GetName());
            found[shown] = RefCast<cRegObject>(std::move(fco));
        };
        std::function<void(const cFCOName&)> visit = [&](const cFCOName& name) {
            cRegDataSourceIter iter;
            iter.SetErrorBucket(&bucket);
            iter.SeekToFCO(name, false);
            // A start that cannot be found or made into an object ends this branch without an
            // entry; the caller sees it as a missing name.
            tRefHolder<iFCO> fco = iter.Done() ? nullptr : iter.CreateFCO();
            if (!fco)
                return;
            record(std::move(fco));
            if (!iter.CanDescend())
                return;
            iter.Descend();
            // Subkeys are gathered first and visited after the loop. Each visit seeks with an
            // iterator of its own and records the key itself, so a subkey is not recorded here as
            // well, which would compute its properties twice.
            std::vector<cFCOName> keys;
            for (iter.SeekBegin(); !iter.Done(); iter.Next()) {
                if (iter.CanDescend())
                    keys.push_back(iter.GetName());
                else if (tRefHolder<iFCO> child = iter.CreateFCO())
                    record(std::move(child));
            }
            for (const cFCOName& key : keys)
                visit(key);
        };
        visit(start);
        return found;
    }

    cTestRegistry registry;
    cCollectBucket bucket;

private:
    std::unique_ptr<cScopedLocale> mLocale;
};

TEST_F(RegWalkTest, KeysAndValuesOfEveryTypeYieldTheirPropertiesNamesAndTexts)
{
    BuildTestKey();
    const cFCOName start = RegName(u"HKEY_LOCAL_MACHINE\\" + kTest);
    // Counted after the key is built and before the walk. The objects are still alive at the
    // second count, so it also shows that they hold no handle.
    const size_t handles = OpenHandleCount();
    std::map<TSTRING, tRefHolder<cRegObject>> objects = Walk(start);
    EXPECT_EQ(OpenHandleCount(), handles); // every key opened was closed
    EXPECT_TRUE(bucket.posted.empty()) << bucket.Text();
    const TSTRING base = u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvane Test";
    EXPECT_EQ(objects.size(), 1 + 4 + ValueRows().size());

    // The key.
    ASSERT_TRUE(objects.count(base));
    // The count was asserted first because operator[] would insert an empty holder for a missing
    // name, and Get() on it would give null.
    cRegObject* key = objects[base].Get();
    const cRegPropSet& k = key->Props();
    // The exclusive or with a one-item vector takes the SACL out of the full set.
    EXPECT_EQ(k.GetValidVector(), AllPropsOf<cRegPropSet>() ^ [] {
        cFCOPropVector sacl(32);
        sacl.AddItem(cRegPropSet::PROP_SACL); // the descriptor has none
        return sacl;
    }());
    EXPECT_EQ(k.GetPropAt(cRegPropSet::PROP_OBJECT_TYPE)->AsString(), u"Key");
    // Properties 1 to 6 belong to values: data type, length and four hashes. On a key they count
    // as valid but hold the one shared undefined object, so comparing pointers is enough.
    for (int i = 1; i <= 6; ++i)
        EXPECT_EQ(k.GetPropAt(i), cFCOUndefinedProp::GetInstance()) << i;
    // Index 8 is the count of the four subkeys and 9 the length of the longest name, the 255 k's.
    // Index 15 is the control word of the descriptor: 32772 is 32768 (self-relative) plus 4 (DACL
    // present).
    const std::map<int, TSTRING> keyTexts = {
        {7, u"TestClass"}, {8, u"4"},  {9, u"255"}, {10, u"0"}, {11, u"17"}, {12, u"1000"},
        {13, u"5000"},     {15, u"32772"}, {16, u"S-1-5-32-544"}, {17, u"S-1-5-18"},
    };
    for (const auto& [index, text] : keyTexts)
        EXPECT_EQ(k.GetPropAt(index)->AsString(), text) << index;
    EXPECT_EQ(static_cast<const cFCOPropInt32*>(k.GetPropAt(cRegPropSet::PROP_SD_SIZE))->GetValue(),
              static_cast<int32_t>(Descriptor(kAdmins, kSystem, {kEveryone}).size()));
    // Seconds since 1970. The key was written during this test, and a minute of slack allows for a
    // slow run.
    const int64_t written = static_cast<const cFCOPropInt64*>(k.GetPropAt(cRegPropSet::PROP_WRITE_TIME))->GetValue();
    EXPECT_LE(std::abs(written - static_cast<int64_t>(std::time(nullptr))), 60);
    EXPECT_NE(k.GetPropAt(cRegPropSet::PROP_DACL)->AsString().find(u"Number of ACEs: 1"), TSTRING::npos);

    // Its record, access list and all, reads back equal.
    for (const TSTRING& which : {base, base + u"|Blob"}) {
        // ReadTyped hands back a bare pointer that AdoptRef takes over; an object of another type
        // casts to null and stops the test.
        tRefHolder<cRegObject> copy = AdoptRef(dynamic_cast<cRegObject*>(ReadTyped(WriteTyped(objects[which].Get()))));
        ASSERT_TRUE(copy.Get());
        // Just the properties valid in the original are compared, so the key's missing SACL does
        // not count against its copy.
        cFCOCompare compare(objects[which].Get()->Props().GetValidVector());
        EXPECT_EQ(compare.Compare(objects[which].Get(), copy.Get()), static_cast<uint32_t>(cFCOCompare::EQUAL))
            << Narrow(which);
    }

    cRegPropDisplayer displayer;
    EXPECT_EQ(displayer.FormatProp(key, cRegPropSet::PROP_CLASS, 0, 0), u"\"TestClass\"");
    EXPECT_EQ(displayer.FormatProp(key, cRegPropSet::PROP_SD_CONTROL, 0, 0), u"8004");
    const TSTRING details = displayer.GetDetails(key);
    EXPECT_EQ(details.substr(0, 13), u" Key         ");
    EXPECT_NE(details.find(u"Administrators"), TSTRING::npos);

    // The subkeys, one of them with a '+' of its own.
    for (const char16_t* sub : {u"\\Alpha", u"\\Beta+Plus", u"\\Zeta"})
        ASSERT_TRUE(objects.count(base + sub)) << Narrow(sub);
    EXPECT_TRUE(objects.count(base + u"\\" + std::u16string(255, u'k')));
    // A plain plus opens a value's component, so one inside a key's name is stored as %@ to keep
    // the two apart.
    EXPECT_EQ(TSTRING(objects[base + u"\\Beta+Plus"].Get()->GetName().GetShortName()), u"Beta%@Plus");

    // Every value, with its type, length and the hashes of its data.
    for (const cValueRow& row : ValueRows()) {
        // A value is shown after a bar instead of a backslash; the default value, whose name is
        // empty, ends in the bar.
        const TSTRING shown = base + u"|" + row.name;
        SCOPED_TRACE(Narrow(shown.substr(0, 80)));
        ASSERT_TRUE(objects.count(shown));
        cRegObject* value = objects[shown].Get();
        const cRegPropSet& v = value->Props();
        // Unlike the key, a value has the whole set valid: the SACL does not apply to it and is
        // undefined, not missing.
        EXPECT_EQ(v.GetValidVector(), AllPropsOf<cRegPropSet>());
        EXPECT_EQ(v.GetPropAt(cRegPropSet::PROP_OBJECT_TYPE)->AsString(), u"Value");
        EXPECT_EQ(static_cast<const cFCOPropInt32*>(v.GetPropAt(cRegPropSet::PROP_DATA_TYPE))->GetValue(), static_cast<int32_t>(row.type));
        EXPECT_EQ(static_cast<const cFCOPropInt32*>(v.GetPropAt(cRegPropSet::PROP_DATA_LENGTH))->GetValue(), static_cast<int32_t>(row.data.size()));
        EXPECT_EQ(v.GetPropAt(cRegPropSet::PROP_CRC32)->AsString(), Digest<cCRC32Signature>(row.data));
        EXPECT_EQ(v.GetPropAt(cRegPropSet::PROP_MD5)->AsString(), Digest<cMD5Signature>(row.data));
        EXPECT_EQ(v.GetPropAt(cRegPropSet::PROP_SHA)->AsString(), Digest<cSHASignature>(row.data));
        EXPECT_EQ(v.GetPropAt(cRegPropSet::PROP_HAVAL)->AsString(), Digest<cHAVALSignature>(row.data));
        for (int i = 7; i <= 20; ++i)
            EXPECT_EQ(v.GetPropAt(i), cFCOUndefinedProp::GetInstance()) << i;
        // 17 characters up to the end of n/a and 28 spaces make the 45 compared.
        EXPECT_EQ(displayer.GetDetails(value).substr(0, 45), u" Value        n/a" + TSTRING(28, u' '));
    }
    EXPECT_EQ(displayer.FormatProp(objects[base + u"|Count"].Get(), cRegPropSet::PROP_DATA_TYPE, 0, 0), u"REG_DWORD");
    EXPECT_EQ(displayer.FormatProp(objects[base + u"|List"].Get(), cRegPropSet::PROP_DATA_TYPE, 0, 0), u"REG_MULTI_SZ");
    EXPECT_EQ(displayer.FormatProp(objects[base + u"|Resources"].Get(), cRegPropSet::PROP_DATA_TYPE, 0, 0), u"REG_RESOURCE_LIST");
    EXPECT_EQ(displayer.FormatProp(objects[base + u"|Quad"].Get(), cRegPropSet::PROP_DATA_TYPE, 0, 0), u"Unknown");
    EXPECT_EQ(displayer.FormatProp(objects[base + u"|Odd type"].Get(), cRegPropSet::PROP_DATA_TYPE, 0, 0), u"Unknown");
    // The default value is the component "+" alone; the backslash of a value
    // name has an escape of its own.
    EXPECT_EQ(TSTRING(objects[base + u"|"].Get()->GetName().GetShortName()), u"+");
    EXPECT_EQ(TSTRING(objects[base + u"|dir\\file"].Get()->GetName().GetShortName()), u"+dir%/file");
    EXPECT_EQ(TSTRING(objects[base + u"|A+B"].Get()->GetName().GetShortName()), u"+A%@B");
}

TEST_F(RegWalkTest, ChangesBetweenTwoWalksAreSeen)
{
    BuildTestKey();
    const cFCOName start = RegName(u"HKEY_LOCAL_MACHINE\\" + kTest);
    std::map<TSTRING, tRefHolder<cRegObject>> before = Walk(start);
    // The bytes are 8 in little-endian order. Type and length stay as they were, so the four
    // hashes, 3 to 6, are the properties expected to differ.
    registry.SetValue(kTest, u"Count", REG_DWORD, {8, 0, 0, 0});
    registry.CreateKey(kTest + u"\\Added");
    std::map<TSTRING, tRefHolder<cRegObject>> after = Walk(start);
    EXPECT_TRUE(bucket.posted.empty()) << bucket.Text();

    const TSTRING base = u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvane Test";
    EXPECT_FALSE(before.count(base + u"\\Added"));
    EXPECT_TRUE(after.count(base + u"\\Added"));
    cFCOCompare compare(AllPropsOf<cRegPropSet>());
    EXPECT_EQ(compare.Compare(before[base + u"|Count"].Get(), after[base + u"|Count"].Get()),
              static_cast<uint32_t>(cFCOCompare::UNEQUAL));
    cFCOPropVector changed(32);
    for (int i : {3, 4, 5, 6})
        changed.AddItem(i);
    EXPECT_EQ(compare.GetUnequalProps(), changed);
    EXPECT_EQ(compare.Compare(before[base + u"|Text"].Get(), after[base + u"|Text"].Get()),
              static_cast<uint32_t>(cFCOCompare::EQUAL));
    // The key's write time may have moved as well, so the test looks for the subkey count among
    // the differences and does not ask for an exact set.
    compare.Compare(before[base].Get(), after[base].Get());
    EXPECT_TRUE(compare.GetUnequalProps().ContainsItem(cRegPropSet::PROP_NUM_SUBKEYS));
}

// The hive of another installation, as the system lays it out.
std::vector<uint8_t> WindowsHive(cHiveWriter& writer)
{
    // Keys pick a descriptor by index: the one below with security set to 1 gets the second, owned
    // by kSystem.
    writer.descriptors = {Descriptor(kAdmins, kSystem, {kEveryone}), Descriptor(kSystem, kSystem, {kAdmins})};
    writer.dirty = true;
    cTestKey root{.name = u"CMI-CreateHive{00000000}"};
    cTestKey product{.name = u"Product", .keyClass = u"Shell", .lastWrite = 0x01D1000000000000ull};
    for (const char16_t* name : {u"Alpha", u"Beta", u"Delta+Plus", u"Epsilon", u"Gamma"})
        product.subkeys.push_back(cTestKey{.name = name});
    product.subkeys.push_back(cTestKey{.name = u"\u65E5\u672C", .utf16Name = true, .security = 1});
    product.subkeys.push_back(cTestKey{.name = std::u16string(200, u'z')});
    // A backslash separates keys in a path, so this name cannot be reached as one key; the hive
    // lists it all the same.
    product.subkeys.push_back(cTestKey{.name = u"back\\slash"});
    // The product key ends up with nine subkeys, more than one list of three can hold, so the walk
    // has to cross from list to list.
    product.subkeysPerList = 3;
    // 20 bytes are 10 UTF-16 characters, against the 200 of the z key. A reader that sized its
    // buffer by this field alone would lose that key.
    product.maxSubkeyNameBytes = 20; // understates the longest name
    tBytes big(40000);
    // 13 is odd, so the bytes run through all 256 values before the pattern repeats. The test
    // builds the same bytes again for its MD5, so both loops must change together.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<BYTE>(i * 13);
    product.values = {
        cTestValue{.name = u"Large", .type = REG_BINARY, .data = big, .bigData = true},
        cTestValue{.name = u"\u540D\u524D", .type = REG_SZ, .data = Utf16Bytes(u"\u5024\u5024"), .utf16Name = true},
    };
    // A key written after 2038: its time wraps, as databases store it.
    product.subkeys.push_back(cTestKey{.name = u"later", .lastWrite = 0x01F0000000000000ull});
    root.subkeys.push_back(product);
    return writer.Build(root);
}

TEST_F(RegWalkTest, HiveLaidOutAsTheSystemWritesItWalksWhole)
{
    cHiveWriter writer;
    registry.WriteHive("SOFTWARE", WindowsHive(writer));
    // Notices are dropped during the walk. The old handler is back before the first check that
    // could end the test early.
    tRegistryNoticeHandler old = SetRegistryNoticeHandler([](TSTRINGVIEW) {});
    std::map<TSTRING, tRefHolder<cRegObject>> objects = Walk(RegName(u"HKEY_LOCAL_MACHINE\\SOFTWARE"));
    SetRegistryNoticeHandler(old);

    const TSTRING base = u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Product";
    std::vector<TSTRING> expected = {u"HKEY_LOCAL_MACHINE\\SOFTWARE", base};
    // Characters the locale cannot write are shown escaped.
    for (const char16_t* name : {u"\\Alpha", u"\\Beta", u"\\Delta+Plus", u"\\Epsilon", u"\\Gamma",
                                 u"\\\\x65e5\\x672c", u"\\later", u"|Large", u"|\\x540d\\x524d"})
        expected.push_back(base + name);
    expected.push_back(base + u"\\" + std::u16string(200, u'z'));
    std::vector<TSTRING> names;
    // The map iterates in sorted order, so just the expected names need sorting. Comparing whole
    // lists also catches objects that should not be there.
    for (const auto& [name, ref] : objects)
        names.push_back(name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);

    // Only the key whose name holds a backslash was posted, and left out.
    ASSERT_EQ(bucket.posted.size(), 1u) << bucket.Text();
    EXPECT_EQ(bucket.Count<eWin32>(), 1);
    EXPECT_NE(bucket.posted[0].text.find(u"RegEnumKeyEx"), TSTRING::npos);
    EXPECT_NE(bucket.posted[0].text.find(u"back\\slash"), TSTRING::npos);

    const cRegPropSet& product = objects[base].Get()->Props();
    EXPECT_EQ(product.GetPropAt(cRegPropSet::PROP_CLASS)->AsString(), u"Shell");
    // Eight subkeys are walked, but the count includes the one with the backslash.
    EXPECT_EQ(product.GetPropAt(cRegPropSet::PROP_NUM_SUBKEYS)->AsString(), u"9"); // as the hive lists them
    EXPECT_EQ(product.GetPropAt(cRegPropSet::PROP_MAX_SUBKEY_NAME)->AsString(), u"10");
    // 116444736000000000 is the start of 1970 in FILETIME steps of 100 nanoseconds, and 10000000
    // steps make a second. The result, 1444112817, fits in 32 bits, so the cast leaves it alone.
    EXPECT_EQ(static_cast<const cFCOPropInt64*>(product.GetPropAt(cRegPropSet::PROP_WRITE_TIME))->GetValue(),
              static_cast<int32_t>((0x01D1000000000000ll - 116444736000000000ll) / 10000000));
    const int64_t later = static_cast<const cFCOPropInt64*>(objects[base + u"\\later"].Get()->Props().GetPropAt(cRegPropSet::PROP_WRITE_TIME))
                              ->GetValue();
    // The full time is 2316685244 seconds, above the 32-bit limit of 2147483647. The cast takes
    // off 4294967296 and gives -1978282052.
    EXPECT_LT(later, 0);
    EXPECT_EQ(later, static_cast<int32_t>((0x01F0000000000000ll - 116444736000000000ll) / 10000000));
    // This owner comes from the second descriptor; the first would give S-1-5-32-544.
    EXPECT_EQ(objects[base + u"\\\\x65e5\\x672c"].Get()->Props().GetPropAt(cRegPropSet::PROP_OWNER)->AsString(), u"S-1-5-18");
    const tBytes big = [] {
        tBytes b(40000);
        for (size_t i = 0; i < b.size(); ++i)
            b[i] = static_cast<BYTE>(i * 13);
        return b;
    }();
    EXPECT_EQ(objects[base + u"|Large"].Get()->Props().GetPropAt(cRegPropSet::PROP_DATA_LENGTH)->AsString(), u"40000");
    EXPECT_EQ(objects[base + u"|Large"].Get()->Props().GetPropAt(cRegPropSet::PROP_MD5)->AsString(), Digest<cMD5Signature>(big));
    EXPECT_EQ(objects[base + u"|\\x540d\\x524d"].Get()->Props().GetPropAt(cRegPropSet::PROP_CRC32)->AsString(),
              Digest<cCRC32Signature>(Utf16Bytes(u"\u5024\u5024")));
}

} // namespace
