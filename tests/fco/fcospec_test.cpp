/*
 * Checks the rules that decide which names are covered. A spec owns a helper with a start point;
 * one kind of helper also holds stop points and a depth limit, the other covers the start point
 * alone. The spec adds a property selection for a mask, and a spec list pairs specs with
 * attributes and keeps them both in insertion order and in sorted order. The tests climb from
 * helper to spec to list, covering copies and records at each level. Names compare without case
 * throughout, because the fixture makes the NTFS genre current.
 */
#include "core/archive.h"
#include "core/coreerrors.h"
#include "core/serializerimpl.h"
#include "fco/fcospecattr.h"
#include "fco/fcospechelper.h"
#include "fco/fcospecimpl.h"
#include "fco/fcospeclist.h"
#include "tests/support/serialtest.h"
#include "tests/support/testgenre.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace kvtest;

namespace {

class FCOSpecTest : public ::testing::Test {
protected:
    cUseGenre genre{cGenreSwitcher::GENRE_NTFS};

    // The caller owns the result. The start point is set before any stop point is added, because
    // Add refuses a point that is not below it.
    static cFCOSpecStopPointSet* StopSet(const char16_t* start, std::initializer_list<const char16_t*> stops = {})
    {
        auto* set = new cFCOSpecStopPointSet;
        set->SetStartPoint(cFCOName(start));
        for (const char16_t* stop : stops)
            set->Add(cFCOName(stop));
        return set;
    }
    static std::vector<TSTRING> Stops(const cFCOSpecStopPointSet& set)
    {
        std::vector<TSTRING> texts;
        for (const cFCOName& stop : set.GetStopPoints())
            texts.push_back(stop.AsString());
        return texts;
    }
    // A rule owning a new helper.
    static tRefHolder<iFCOSpec> Spec(const char16_t* name, iFCOSpecHelper* helper)
    {
        // The helper passes to the spec, so a test may keep its raw pointer for as long as the
        // spec lives, but must not delete it.
        return iKVFactory::GetInstance()->CreateSpec(name, std::unique_ptr<iFCOSpecHelper>(helper));
    }
};

TEST_F(FCOSpecTest, StopPointsAbsorbAndReplace)
{
    std::unique_ptr<cFCOSpecStopPointSet> set(StopSet(u"\\a", {u"\\a\\b", u"\\a\\b\\c"}));
    // "\a\b\c" lies below the stop "\a\b" and adds nothing, so it is dropped.
    EXPECT_EQ(Stops(*set), std::vector<TSTRING>{u"\\a\\b"});
    set.reset(StopSet(u"\\a", {u"\\a\\b\\c", u"\\a\\B"}));
    // In the other order the higher point replaces the lower one that is already there.
    EXPECT_EQ(Stops(*set), std::vector<TSTRING>{u"\\a\\B"});
    set->Add(cFCOName(u"\\a\\b"));
    // Equal under the case rule to the stop already held, so the set does not grow.
    EXPECT_EQ(set->Size(), 1);
    set->Add(cFCOName(u"\\a\\d"));
    EXPECT_EQ(set->Size(), 2);
}

TEST_F(FCOSpecTest, StopPointErrorsNameBothPoints)
{
    std::unique_ptr<cFCOSpecStopPointSet> set(StopSet(u"\\a", {u"\\a\\b"}));
    try {
        set->Add(cFCOName(u"\\x"));
        FAIL() << "no error";
    } catch (const eSerializerInputStreamFmt& e) {
        EXPECT_EQ(e.GetMsg(), u"Attempt to add stop point that is not below start point! start point = \\a stop point = \\x");
    }
    // Below means strictly below: a stop at the start point would leave nothing covered.
    EXPECT_THROW(set->Add(cFCOName(u"\\a")), eSerializerInputStreamFmt); // the start point itself
    try {
        // The new start point must lie above the stops already held. "\x" does not, and the failed
        // call leaves the old one in place.
        set->SetStartPoint(cFCOName(u"\\x"));
        FAIL() << "no error";
    } catch (const eSerializerInputStreamFmt& e) {
        EXPECT_EQ(e.GetMsg(), u"Bad start point [\\x] added to spec with stop point \\a\\b");
    }
    EXPECT_EQ(set->GetStartPoint().AsString(), u"\\a");
    // Moving the start upwards is allowed, since "\a\b" is still below the root.
    set->SetStartPoint(cFCOName(u"\\"));
    EXPECT_EQ(set->GetStartPoint().AsString(), u"\\");
}

TEST_F(FCOSpecTest, ReachOfStopPointsDepthAndNoChildren)
{
    std::unique_ptr<cFCOSpecStopPointSet> set(StopSet(u"\\a", {u"\\a\\b"}));
    struct {
        const char16_t* name;
        // Containing and stopping are separate questions. The stop point "\a\b" is not contained
        // and ends the descent. "\a\b\d" is not contained either but answers false to stopping,
        // because that is true at the stop point itself and not beneath it.
        bool contained;
        bool stop;
    } const cases[] = {
        {u"\\a", true, false}, {u"\\a\\c", true, false}, {u"\\A\\C\\d", true, false},
        {u"\\a\\b", false, true}, {u"\\a\\B", false, true}, {u"\\a\\b\\d", false, false}, {u"\\x", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(set->ContainsFCO(cFCOName(c.name)), c.contained) << testing::PrintToString(TSTRING(c.name));
        EXPECT_EQ(set->ShouldStopDescent(cFCOName(c.name)), c.stop) << testing::PrintToString(TSTRING(c.name));
    }

    set->SetRecurseDepth(1);
    // "\a\c" is one level below the start, which a depth of 1 still allows; "\a\c\d" is two levels
    // below and stops.
    EXPECT_FALSE(set->ShouldStopDescent(cFCOName(u"\\a\\c")));
    EXPECT_TRUE(set->ShouldStopDescent(cFCOName(u"\\a\\c\\d")));
    set->SetRecurseDepth(0);
    // Even at depth 0 the start point itself does not stop the descent; its children do.
    EXPECT_FALSE(set->ShouldStopDescent(cFCOName(u"\\a")));
    EXPECT_TRUE(set->ShouldStopDescent(cFCOName(u"\\a\\c")));

    cFCOSpecNoChildren single;
    single.SetStartPoint(cFCOName(u"\\a"));
    EXPECT_TRUE(single.ContainsFCO(cFCOName(u"\\A")));
    EXPECT_FALSE(single.ContainsFCO(cFCOName(u"\\a\\b")));
    EXPECT_FALSE(single.ShouldStopDescent(cFCOName(u"\\a")));
    // Behaves like a depth of 0: anything beneath the start point stops.
    EXPECT_TRUE(single.ShouldStopDescent(cFCOName(u"\\a\\b")));
}

TEST_F(FCOSpecTest, ClonedAndAssignedSpecsKeepTheirDepth)
{
    cFCOSpecStopPointSet* helper = StopSet(u"\\a", {u"\\a\\b"});
    helper->SetRecurseDepth(2);
    tRefHolder<iFCOSpec> spec = Spec(u"rule", helper);
    cFCOPropVector props;
    props.AddItem(3);
    EXPECT_TRUE(spec->SetPropVector(cDefaultSpecMask::GetInstance(), props));

    tRefHolder<iFCOSpec> clone = spec->Clone();
    auto* clonedHelper = dynamic_cast<cFCOSpecStopPointSet*>(clone->GetHelper());
    ASSERT_NE(clonedHelper, nullptr);
    // The clone must own a helper of its own, or both specs would delete the same one and a change
    // to one would reach the other.
    EXPECT_NE(clonedHelper, helper);
    EXPECT_EQ(clonedHelper->GetRecurseDepth(), 2);
    EXPECT_EQ(clone->GetName(), u"rule");
    EXPECT_EQ(clone->GetPropVector(cDefaultSpecMask::GetInstance()), props);
    // Three levels below "\a" with a limit of 2, so the clone also acts on the copied depth.
    EXPECT_TRUE(clone->ShouldStopDescent(cFCOName(u"\\a\\c\\d\\e")));
    EXPECT_TRUE(SpecsEqual(spec.Get(), clone.Get()));

    // Begins with the other kind of helper, so assignment has to replace the helper object and
    // cannot just copy its fields.
    cFCOSpecImpl assigned(u"other", std::make_unique<cFCOSpecNoChildren>());
    assigned = *static_cast<cFCOSpecImpl*>(spec.Get());
    EXPECT_EQ(static_cast<cFCOSpecStopPointSet*>(assigned.GetHelper())->GetRecurseDepth(), 2);
    EXPECT_EQ(assigned.GetName(), u"rule");
}

TEST_F(FCOSpecTest, MasksAndHelperOrder)
{
    tRefHolder<iFCOSpec> spec = Spec(u"r", StopSet(u"\\a"));
    struct cOtherMask : iFCOSpecMask {
        TSTRING GetName() const override { return u"Other"; }
        bool Accept(const iFCO*) const override { return false; }
    } other;
    cFCOPropVector props;
    props.AddItem(1);
    // The spec knows the default mask alone. Another mask is turned down with false, and the
    // stored selection stays empty.
    EXPECT_FALSE(spec->SetPropVector(&other, props));
    EXPECT_TRUE(spec->GetPropVector(cDefaultSpecMask::GetInstance()).IsEmpty());
    // The object is not needed for the answer, so null is accepted here.
    EXPECT_EQ(spec->GetSpecMask(nullptr), cDefaultSpecMask::GetInstance());
    EXPECT_EQ(cDefaultSpecMask::GetInstance()->GetName(), u"Default");

    // Same points, different depths: equal. More stop points: greater.
    std::unique_ptr<cFCOSpecStopPointSet> a(StopSet(u"\\a", {u"\\a\\b"})), b(StopSet(u"\\A", {u"\\a\\B"}));
    b->SetRecurseDepth(3);
    EXPECT_EQ(a->Compare(b.get()), 0);
    std::unique_ptr<cFCOSpecStopPointSet> more(StopSet(u"\\a", {u"\\a\\b", u"\\a\\c"}));
    // With equal start points the number of stops decides: one stop sorts before two.
    EXPECT_EQ(a->Compare(more.get()), -1);
    EXPECT_EQ(more->Compare(a.get()), 1);
    cFCOSpecNoChildren single;
    single.SetStartPoint(cFCOName(u"\\a"));
    // Helpers of different kinds have a fixed order that must be the same from either side, or
    // sorting a mixed list would break.
    EXPECT_EQ(single.Compare(a.get()), -a->Compare(&single));
    EXPECT_NE(single.Compare(a.get()), 0);
}

TEST_F(FCOSpecTest, SpecRecordRoundTrip)
{
    cFCOSpecStopPointSet* helper = StopSet(u"\\a", {u"\\a\\b", u"\\a\\c"});
    helper->SetRecurseDepth(4);
    tRefHolder<iFCOSpec> spec = Spec(u"my rule", helper);
    cFCOPropVector props;
    props.AddItem(2);
    spec->SetPropVector(cDefaultSpecMask::GetInstance(), props);

    const tRefHolder<cFCOSpecImpl> back = ReadTypedRef<cFCOSpecImpl>(WriteTyped(spec.Get()));
    ASSERT_NE(back.Get(), nullptr);
    EXPECT_EQ(back->GetName(), u"my rule");
    EXPECT_EQ(back->GetPropVector(cDefaultSpecMask::GetInstance()), props);
    // Holds although the depth differs after reading, since the comparison leaves the depth out.
    EXPECT_TRUE(SpecsEqual(spec.Get(), back.Get()));
    auto* backHelper = dynamic_cast<cFCOSpecStopPointSet*>(back->GetHelper());
    ASSERT_NE(backHelper, nullptr);
    EXPECT_EQ(backHelper->GetRecurseDepth(), cFCOSpecStopPointSet::UNLIMITED); // not stored
    EXPECT_EQ(Stops(*backHelper), Stops(*helper));
}

TEST_F(FCOSpecTest, AttributesRecord)
{
    cFCOSpecAttr attr;
    // The name that attributes carry until one is set; list entries added without attributes show
    // it too.
    EXPECT_EQ(attr.GetName(), u"Unnamed");
    attr.SetName(u"Web");
    attr.SetSeverity(50);
    attr.AddEmail(u"a@example.org");
    attr.AddEmail(u"b@example.org");
    const tRefHolder<cFCOSpecAttr> back = ReadTypedRef<cFCOSpecAttr>(WriteTyped(&attr));
    ASSERT_NE(back.Get(), nullptr);
    EXPECT_EQ(back->GetName(), u"Web");
    EXPECT_EQ(back->GetSeverity(), 50);
    std::vector<TSTRING> emails;
    for (cFCOSpecAttrEmailIter it(*back); !it.Done(); it.Next())
        emails.push_back(it.EmailAddress());
    // The addresses come back in the order they were added.
    EXPECT_EQ(emails, (std::vector<TSTRING>{u"a@example.org", u"b@example.org"}));
}

// ---------------------------------------------------------------------------
// Spec lists

TEST_F(FCOSpecTest, ListKeepsBothOrders)
{
    tRefHolder<iFCOSpec> first = Spec(u"1", StopSet(u"\\m"));
    tRefHolder<iFCOSpec> second = Spec(u"2", StopSet(u"\\n"));
    tRefHolder<iFCOSpec> third = Spec(u"3", StopSet(u"\\a"));
    // Equal to the first start point under the case rule, so the two specs are equivalent in the
    // sorted order.
    tRefHolder<iFCOSpec> twin = Spec(u"1b", StopSet(u"\\M"));
    cFCOSpecList list;
    for (iFCOSpec* spec : {first.Get(), second.Get(), third.Get(), twin.Get()})
        list.Add(spec);
    EXPECT_EQ(list.Size(), 4);

    std::vector<TSTRING> inserted, sorted;
    for (cFCOSpecListIter it(list); !it.Done(); it.Next()) {
        inserted.push_back(it.GetSpec()->GetName());
        // Add was called without attributes, yet the iterator has some to return, so callers need
        // no null check here.
        EXPECT_EQ(it.GetAttr()->GetName(), u"Unnamed");
    }
    std::vector<iFCOSpec*> sortedSpecs;
    for (cFCOSpecListSortedIter it(list); !it.Done(); it.Next()) {
        sorted.push_back(it.GetSpec()->GetName());
        sortedSpecs.push_back(it.GetSpec());
    }
    EXPECT_EQ(inserted, (std::vector<TSTRING>{u"1", u"2", u"3", u"1b"}));
    ASSERT_EQ(sortedSpecs.size(), 4u);
    // Checks neighbours instead of a fixed sequence: no spec may be less than the one before it,
    // whichever way start points are ordered.
    for (size_t i = 1; i < sortedSpecs.size(); ++i)
        EXPECT_FALSE(SpecLessThan(sortedSpecs[i], sortedSpecs[i - 1]));
    // Equivalent specs stay in the order they were added.
    const auto one = std::find(sorted.begin(), sorted.end(), u"1");
    EXPECT_EQ(*(one + 1), u"1b");

    // Removing through the insertion-order iterator also leaves the sorted order.
    cFCOSpecListIter it(list);
    // Steps from "1" to "2". Remove then leaves the iterator at "3", the entry that followed.
    it.Next();
    it.Remove();
    EXPECT_EQ(it.GetSpec()->GetName(), u"3");
    sorted.clear();
    for (cFCOSpecListSortedIter s(list); !s.Done(); s.Next())
        sorted.push_back(s.GetSpec()->GetName());
    EXPECT_EQ(sorted.size(), 3u);
    EXPECT_EQ(std::find(sorted.begin(), sorted.end(), u"2"), sorted.end());
}

// The rule a name falls under, found through the start points, is the one a
// walk of the sorted order finds first.
TEST_F(FCOSpecTest, ListFindsTheFirstSortedRuleHoldingAName)
{
    // The rules overlap on purpose. "a" stops where "ab" begins, "abTwin" equals "ab" under the
    // case rule, and "abc" starts inside "ab", so "\a\b\c\e" falls under three rules and the
    // sorted order must choose.
    const tRefHolder<iFCOSpec> specs[] = {
        Spec(u"a", StopSet(u"\\a", {u"\\a\\b"})), Spec(u"ab", StopSet(u"\\a\\b")),
        Spec(u"abTwin", StopSet(u"\\A\\B")),          Spec(u"abc", StopSet(u"\\a\\b\\c")),
        Spec(u"x", [] {
            auto* single = new cFCOSpecNoChildren;
            single->SetStartPoint(cFCOName(u"\\x"));
            return single;
        }()),
        Spec(u"root", StopSet(u"\\", {u"\\a", u"\\x"})),
    };
    cFCOSpecList list;
    for (const auto& spec : specs)
        list.Add(spec.Get());
    // The slow reference answer: tries the specs in sorted order and takes the first that contains
    // the name.
    const auto walked = [&](const cFCOName& name) -> const iFCOSpec* {
        for (cFCOSpecListSortedIter it(list); !it.Done(); it.Next())
            if (it.GetSpec()->SpecContainsFCO(name))
                return it.GetSpec();
        return nullptr;
    };
    const auto check = [&] {
        for (const char16_t* text : {u"\\", u"\\a", u"\\a\\c", u"\\a\\b", u"\\a\\B\\d", u"\\a\\b\\c\\e",
                                     u"\\x", u"\\x\\y", u"\\q\\r"}) {
            // Parsed afresh for each text under the current genre, so "\a\B\d" lands in the same
            // rule as "\a\b\d" would.
            const cFCOName name(text);
            const iFCOSpec* expected = walked(name);
            cFCOSpecListSortedIter it(list);
            EXPECT_EQ(it.SeekToFirstContaining(name), expected != nullptr) << testing::PrintToString(TSTRING(text));
            // A search without a result must leave the iterator done. Comparing pointers also
            // tells "ab" from its equivalent twin.
            EXPECT_EQ(it.Done() ? nullptr : it.GetSpec(), expected) << testing::PrintToString(TSTRING(text));
            EXPECT_EQ(list.ContainsFCO(name), expected != nullptr) << testing::PrintToString(TSTRING(text));
        }
    };
    check();
    // Removed rules are no longer found; the rest still are.
    for (cFCOSpecListIter it(list); !it.Done();) {
        // Copied before the removal, which may release the spec.
        const TSTRING name = it.GetSpec()->GetName();
        if (name == u"ab" || name == u"root" || name == u"x")
            it.Remove();
        else
            it.Next();
    }
    EXPECT_EQ(list.Size(), 3);
    // Works on the changed list, as the lambdas capture it by reference. "\a\b" now belongs to
    // "abTwin", which was hidden behind "ab" before.
    check();
    EXPECT_FALSE(list.ContainsFCO(cFCOName(u"\\x")));
    list.Clear();
    // Clearing must also empty whatever the search by start point uses, not just the two orders.
    EXPECT_FALSE(list.ContainsFCO(cFCOName(u"\\a")));
}

TEST_F(FCOSpecTest, ListRecordRoundTripAndCopy)
{
    cFCOSpecList list;
    tRefHolder<iFCOSpec> a = Spec(u"a", StopSet(u"\\a", {u"\\a\\x"}));
    tRefHolder<iFCOSpec> b = Spec(u"b", new cFCOSpecNoChildren);
    // Set through the spec, which passes it on to the helper it owns.
    b->SetStartPoint(cFCOName(u"\\b"));
    const tRefHolder<cFCOSpecAttr> attr = AdoptRef(new cFCOSpecAttr);
    attr->SetName(u"named");
    // One entry with attributes and one without, so both forms go through the record.
    list.Add(a.Get(), attr.Get());
    list.Add(b.Get());

    cMemoryArchive archive;
    cSerializerImpl writer(&archive, cSerializerImpl::S_WRITE);
    writer.Begin();
    writer.WriteObjectInPlace(&list);
    // Finished before the archive is rewound, so the reader meets a complete record.
    writer.End();
    archive.Seek(0, cBidirArchive::BEGINNING);
    cSerializerImpl reader(&archive, cSerializerImpl::S_READ);
    reader.Begin();
    cFCOSpecList back;
    reader.ReadObjectInPlace(&back);

    cGenreSpecListPair pair;
    EXPECT_EQ(pair.GetGenre(), 0);
    pair.SetGenre(0x10001);
    // Assignment into the pair, followed by a copy of the pair, tests two ways of copying a list
    // at once.
    pair.GetSpecList() = back;
    cGenreSpecListPair copy(pair);
    // Checks the list that was read and the twice-copied one against the same expectations,
    // insertion order included.
    for (const cFCOSpecList* l : {&back, &copy.GetSpecList()}) {
        std::vector<TSTRING> names, attrs;
        // The iterator takes a list it may change, so the const has to be cast away; the loop
        // itself only reads.
        for (cFCOSpecListIter it(*const_cast<cFCOSpecList*>(l)); !it.Done(); it.Next()) {
            names.push_back(it.GetSpec()->GetName() + u":" + it.GetSpec()->GetStartPoint().AsString());
            attrs.push_back(it.GetAttr()->GetName());
        }
        EXPECT_EQ(names, (std::vector<TSTRING>{u"a:\\a", u"b:\\b"}));
        EXPECT_EQ(attrs, (std::vector<TSTRING>{u"named", u"Unnamed"}));
    }
    EXPECT_EQ(copy.GetGenre(), 0x10001);
}

} // namespace
