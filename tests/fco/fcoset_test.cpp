/*
 * Exercises sets of objects keyed by name, their records, and the comparison of two objects
 * property by property. Objects are reference counted: a test's holder and the sets it inserts
 * into keep separate references, and the fixture checks after each test that no object remains.
 * Iterators from a set must be handed back, either by DestroyIter or by a holder. The forged
 * records are made by patching the bytes of real ones, which relies on where the count and the
 * helper stand in them.
 */
#include "core/archive.h"
#include "core/coreerrors.h"
#include "core/serializerimpl.h"
#include "fco/fcocompare.h"
#include "fco/fcosetimpl.h"
#include "fco/fcospechelper.h"
#include "fco/fcospecimpl.h"
#include "tests/core/bytes_testutil.h"
#include "tests/support/serialtest.h"
#include "tests/support/testgenre.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kvtest;

namespace {

tRefHolder<cTestFCO> NewFCO(const char16_t* name, const iFCONameInfo* info = nullptr)
{
    // The holder takes over the first reference instead of adding one, which would never be
    // released. A null info leaves the name with the current genre's rules.
    return AdoptRef((new cTestFCO(cFCOName(name, info)))->Counted());
}

std::vector<TSTRING> Names(const iFCOSet& set)
{
    std::vector<TSTRING> names;
    const iFCOIter* it = set.GetIter();
    for (; !it->Done(); it->Next())
        names.push_back(it->FCO()->GetName().AsString());
    // The iterator is given back through its own method; plain delete is not used on it.
    it->DestroyIter();
    return names;
}

class FCOSetTest : public ::testing::Test {
protected:
    // Runs after the test body has ended, so its local holders and sets have already dropped their
    // references.
    void TearDown() override { EXPECT_EQ(cTestFCO::live, 0) << "objects leaked"; }
    cUseGenre genre{cGenreSwitcher::GENRE_NTFS};
};

TEST_F(FCOSetTest, DuplicatesFollowTheCaseRule)
{
    cFCOSetImpl nt, fs;
    const tRefHolder<cTestFCO> upper = NewFCO(u"\\A");
    const tRefHolder<cTestFCO> lower = NewFCO(u"\\a");
    // Names that differ in case only are two objects, even where the case
    // rule calls them equal; the same name twice is one.
    nt.Insert(lower.Get());
    nt.Insert(upper.Get());
    nt.Insert(upper.Get());
    EXPECT_EQ(nt.Size(), 2);
    // The names fold alike, so code units decide the order: 'A' before 'a', although "\a" went in
    // first.
    EXPECT_EQ(Names(nt), (std::vector<TSTRING>{u"\\A", u"\\a"}));
    {
        cFCOIterHolder found(nt.Lookup(cFCOName(u"\\a")));
        ASSERT_TRUE(found);
        // The exact spelling is preferred; "\A" would also be equal under the case rule.
        EXPECT_EQ(found->FCO(), lower.Get());
    }
    const tRefHolder<cTestFCO> fsUpper = NewFCO(u"/A", &FsGenre());
    const tRefHolder<cTestFCO> fsLower = NewFCO(u"/a", &FsGenre());
    fs.Insert(fsUpper.Get());
    fs.Insert(fsLower.Get());
    EXPECT_EQ(fs.Size(), 2);
}

TEST_F(FCOSetTest, LookupRemoveAndCopy)
{
    cFCOSetImpl set;
    const tRefHolder<cTestFCO> only = NewFCO(u"\\only");
    set.Insert(only.Get());
    EXPECT_EQ(set.Lookup(cFCOName(u"\\missing")), nullptr);
    {
        // With no exact match in the set, a name that differs in case is still found.
        cFCOIterHolder found(set.Lookup(cFCOName(u"\\ONLY")));
        ASSERT_TRUE(found);
        EXPECT_EQ(found->FCO(), only.Get());
    }
    cFCOSetImpl copy(set);
    {
        cFCOIterHolder it(set.GetIter());
        // Removal moves the iterator on to the next object. Here there is none, so it is done
        // without a call to Next.
        it->Remove();
        EXPECT_TRUE(it->Done());
        EXPECT_TRUE(it->IsEmpty());
    }
    EXPECT_TRUE(set.IsEmpty());
    // The copy has its own entries, so emptying the original leaves it whole.
    EXPECT_EQ(copy.Size(), 1);
}

TEST_F(FCOSetTest, RecordRoundTrip)
{
    cFCOSetImpl set;
    for (const char16_t* name : {u"\\b", u"\\a", u"\\a\\c"}) {
        // This holder is gone at the end of the pass; from then on the set's own reference keeps
        // the object alive.
        const tRefHolder<cTestFCO> fco = NewFCO(name);
        fco->Props().SetSize(7);
        set.Insert(fco.Get());
    }
    iTypedSerializable* read = ReadTyped(WriteTyped(&set));
    auto* back = dynamic_cast<cFCOSetImpl*>(read);
    ASSERT_NE(back, nullptr);
    // Both lists are sorted by plain text, so the check does not depend on the order in which the
    // sets yield their objects.
    auto sorted = [](std::vector<TSTRING> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    EXPECT_EQ(sorted(Names(*back)), sorted(Names(set)));
    cFCOIterHolder it(back->Lookup(cFCOName(u"\\a\\c")));
    ASSERT_TRUE(it);
    EXPECT_EQ(static_cast<const cTestPropSet*>(it->FCO()->GetPropSet())->GetPropAt(PROP_SIZE)->AsString(), u"7");
    delete back;
}

// Records of damaged or forged files end in the system's errors.
TEST_F(FCOSetTest, ForgedRecordsAreRefused)
{
    // A set whose one object is a stop-point set instead of an object.
    cFCOSpecStopPointSet notAnObject;
    notAnObject.SetStartPoint(cFCOName(u"\\a"));
    // A valid typed record of the wrong kind, so the failure comes from the type check and not
    // from broken bytes.
    const std::string objectBytes = WriteTyped(&notAnObject);
    cFCOSetImpl empty;
    std::string forged = WriteTyped(&empty);
    // The record of an empty set ends with its 32-bit object count. Raising it from 0 to 1 makes
    // the reader expect one object behind it.
    forged.replace(forged.size() - 4, 4, Hex("00000001"));
    EXPECT_THROW(delete ReadTyped(forged + objectBytes), eSerializerInputStreamFmt);

    // A negative count.
    forged.replace(forged.size() - 4, 4, Hex("ffffffff"));
    // The object bytes above were joined to a temporary, so forged still ends with the count.
    EXPECT_THROW(delete ReadTyped(forged), eSerializerInputStreamFmt);

    // A huge count with nothing behind it: the end of the data, not an allocation.
    forged.replace(forged.size() - 4, 4, Hex("7fffffff"));
    EXPECT_THROW(delete ReadTyped(forged), eArchiveEOF);

    // A spec whose helper record is a set, not a helper.
    std::string specBytes =
        WriteTyped(AdoptRef<iFCOSpec>(new cFCOSpecImpl(u"r", std::make_unique<cFCOSpecNoChildren>())).Get());
    cFCOSpecNoChildren child;
    const std::string childBytes = WriteTyped(&child);
    // The helper must be the last part of the spec's record, or the replacement below would patch
    // the wrong bytes.
    ASSERT_EQ(specBytes.substr(specBytes.size() - childBytes.size()), childBytes);
    specBytes.replace(specBytes.size() - childBytes.size(), childBytes.size(), WriteTyped(&empty));
    EXPECT_THROW(ReadTyped(specBytes), eSerializerInputStreamFmt);
    EXPECT_EQ(cTestFCO::live, 0);
}

// ---------------------------------------------------------------------------
// Comparison

TEST_F(FCOSetTest, ComparisonResultBits)
{
    const tRefHolder<cTestFCO> recorded = NewFCO(u"\\f");
    const tRefHolder<cTestFCO> live = NewFCO(u"\\f");
    // Left is the recorded state, right the live one. Type is set on the recorded object alone and
    // the MD5 value on neither, so both count as invalid when compared.
    recorded->Props().SetSize(10);
    live->Props().SetSize(10);
    recorded->Props().SetGrowing(100);
    live->Props().SetGrowing(150);
    recorded->Props().SetOwner(u"root");
    live->Props().SetOwner(u"ROOT");
    recorded->Props().SetType(1);

    cFCOPropVector all;
    for (int i = 0; i < PROP_COUNT; ++i)
        all.AddItem(i);
    struct {
        std::initializer_list<int> compared;
        // The two result bits are independent and can occur together. An invalid property is
        // listed as invalid, not as unequal: type, owner and MD5 give both bits with owner as the
        // one unequal item.
        uint32_t result;
        std::initializer_list<int> unequal, invalid;
    } const cases[] = {
        {{PROP_SIZE, PROP_GROWING}, cFCOCompare::EQUAL, {}, {}},
        {{}, cFCOCompare::EQUAL, {}, {}},
        {{PROP_OWNER}, cFCOCompare::UNEQUAL, {PROP_OWNER}, {}},
        {{PROP_TYPE, PROP_SIZE}, cFCOCompare::PROPS_NOT_ALL_VALID, {}, {PROP_TYPE}},
        {{PROP_TYPE, PROP_OWNER, PROP_MD5}, cFCOCompare::UNEQUAL | cFCOCompare::PROPS_NOT_ALL_VALID, {PROP_OWNER},
         {PROP_TYPE, PROP_MD5}},
    };
    auto vectorOf = [](std::initializer_list<int> items) {
        cFCOPropVector v;
        for (int i : items)
            v.AddItem(i);
        return v;
    };
    for (const auto& c : cases) {
        cFCOCompare compare(vectorOf(c.compared));
        EXPECT_EQ(compare.Compare(recorded.Get(), live.Get()), c.result);
        EXPECT_EQ(compare.GetUnequalProps(), vectorOf(c.unequal));
        EXPECT_EQ(compare.GetInvalidProps(), vectorOf(c.invalid));
    }

    // Growing the other way is a change; a value never equals the undefined one.
    cFCOCompare sizes(vectorOf({PROP_GROWING}));
    // With the sides swapped the size goes from 150 to 100, and shrinking is not accepted.
    EXPECT_EQ(sizes.Compare(live.Get(), recorded.Get()), cFCOCompare::UNEQUAL);
    // Undefined is not the same as unset: the property stays valid, so the result is unequal
    // without the bit for invalid ones.
    live->Props().SetUndefined(PROP_SIZE);
    cFCOCompare undefined(vectorOf({PROP_SIZE}));
    EXPECT_EQ(undefined.Compare(recorded.Get(), live.Get()), cFCOCompare::UNEQUAL);
    EXPECT_EQ(undefined.Compare(live.Get(), live.Get()), cFCOCompare::EQUAL);
}

} // namespace
