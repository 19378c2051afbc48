// The check's narrowing of a section's rules (-i, -R, -l), the proof that a
// policy is the database's, and the exit bits of a report.
#include "tests/korvane/korvanetest.h"

#include "app/apperrors.h"
#include "app/fcodatabasefile.h"
#include "fco/fco.h"
#include "fco/fcoset.h"
#include "fco/fcospec.h"
#include "fco/fcospecattr.h"
#include "fco/genreswitcher.h"
#include "fco/kvfactory.h"
#include "korvane/korvaneerrors.h"
#include "core/refcountobj.h"
#include "korvane/policyselection.h"
#include "ntfs/ntfspropset.h"
#include "tests/support/app/appstart.h"

#include <gtest/gtest.h>

using namespace kvtest;
using namespace korvane;
using P = cNTFSPropSet;

namespace {

// The functions under test narrow a rule list in place, so the tests parse a new list with Rules
// whenever they need the full three rules again. Names and Selected then turn what is left into
// plain sets that can be compared.
class PolicySelectionTest : public testing::Test {
protected:
    PolicySelectionTest() { StartApp(); }

    // Rules over three start points, named one, two and three, of the
    // severities 10, 66 and 100, each selecting size, sha and md5.
    cFCOSpecList Rules(const std::string& extra = "")
    {
        const std::string base = "C:" + dir.Path();
        return PlainPolicy(dir, "@@section NTFS\n" + base + "/1 -> &size&sha&md5 (rulename = one, severity = 10);\n"
                                    + base + "/2 -> &size&sha&md5 (rulename = two, severity = 66);\n" + base
                                    + "/3 -> &size&sha&md5 (rulename = three, severity = 100);\n" + extra);
    }
    static std::set<std::string> Names(cFCOSpecList& specs)
    {
        std::set<std::string> names;
        for (cFCOSpecListIter it(specs); !it.Done(); it.Next())
            names.insert(N(it.GetSpec()->GetName()));
        return names;
    }
    // Looks at the first rule alone, which is enough here because the three rules select the same
    // properties. The list must not be empty.
    static std::set<int> Selected(cFCOSpecList& specs)
    {
        cFCOSpecListIter it(specs);
        const cFCOPropVector& props = it.GetSpec()->GetPropVector(cDefaultSpecMask::GetInstance());
        std::set<int> selected;
        for (int i = 0; i < props.GetSize(); ++i)
            if (props.ContainsItem(i))
                selected.insert(i);
        return selected;
    }

    cTempDir dir;
};

} // namespace

TEST_F(PolicySelectionTest, IgnoringProperties)
{
    // Every kept set holds the object type although the rules name just size, sha and md5. The
    // last case, whose item is for another section, shows that it is there before anything is
    // ignored. A section can be given by its short name in either case or by its long name.
    const struct {
        const char* list;
        std::set<int> kept;
    } cases[] = {
        {"sha", {P::PROP_OBJECT_TYPE, P::PROP_SIZE, P::PROP_MD5}},
        // Only the current section's properties count; the file system's
        // letter is passed over.
        {"NTFS:sha,FS:p", {P::PROP_OBJECT_TYPE, P::PROP_SIZE, P::PROP_MD5}},
        {"FS:size,ntfs:md5", {P::PROP_OBJECT_TYPE, P::PROP_SIZE, P::PROP_SHA}},
        {"Windows NT File System:size", {P::PROP_OBJECT_TYPE, P::PROP_SHA, P::PROP_MD5}},
        // An empty item ends the list.
        {"size,,sha", {P::PROP_OBJECT_TYPE, P::PROP_SHA, P::PROP_MD5}},
        {"NTREG:size", {P::PROP_OBJECT_TYPE, P::PROP_SIZE, P::PROP_SHA, P::PROP_MD5}},
    };
    for (const auto& c : cases) {
        cFCOSpecList specs = Rules();
        IgnoreProperties(specs, W(c.list));
        EXPECT_EQ(Selected(specs), c.kept) << c.list;
        // Ignoring takes properties out of the rules and leaves the number of rules alone.
        EXPECT_EQ(specs.Size(), 3);
    }
    cFCOSpecList specs = Rules();
    // Both lists start with the valid item size, so a function that applied items as it read them
    // would already have dropped it when the error came. An unknown section is reported by its
    // name, a bad property by the whole list.
    KV_EXPECT_ERROR(IgnoreProperties(specs, u"size,nowhere:"), eKVUnknownSectionName, u"nowhere");
    KV_EXPECT_ERROR(IgnoreProperties(specs, u"size,nosuch"), eKVBadPropsToIgnore, u"size,nosuch");
    // Nothing changed before the bad item was found.
    EXPECT_EQ(Selected(specs), (std::set<int>{P::PROP_OBJECT_TYPE, P::PROP_SIZE, P::PROP_SHA, P::PROP_MD5}));
}

TEST_F(PolicySelectionTest, RulesByNameAndSeverity)
{
    cFCOSpecList specs = Rules();
    KeepRulesNamed(specs, u"two");
    EXPECT_EQ(Names(specs), std::set<std::string>{"two"});
    specs = Rules();
    // Rule names are compared with case, so "Two" matches nothing and the list ends up empty. The
    // severity names below are accepted in any case.
    KeepRulesNamed(specs, u"Two");
    EXPECT_TRUE(specs.IsEmpty());

    // With the severities 10, 66 and 100, "low" already drops rule one, so its limit lies above
    // 10. "medium" still keeps 66, and "high" keeps the 100 alone.
    const struct {
        const char16_t* name;
        std::set<std::string> kept;
    } names[] = {
        {u"low", {"two", "three"}},
        {u"medium", {"two", "three"}},
        {u"MEDIUM", {"two", "three"}},
        {u"High", {"three"}},
    };
    for (const auto& c : names) {
        specs = Rules();
        RemoveRulesBelowSeverityName(specs, c.name);
        EXPECT_EQ(Names(specs), c.kept);
    }
    specs = Rules();
    // The limit itself is kept: a rule of severity 10 is not below 10, so all three stay.
    RemoveRulesBelowSeverity(specs, 10);
    EXPECT_EQ(specs.Size(), 3);
    KV_EXPECT_ERROR(RemoveRulesBelowSeverityName(specs, u"severe"), eKVBadSeverityName, u"severe");
}

TEST_F(PolicySelectionTest, PolicyAgainstTheDatabase)
{
    cFCODatabaseFile db;
    // AddGenre is given the iterator, which then stands at the new section. Assigning through
    // GetSpecList puts the three rules into the database itself, as its one section.
    cDbFileGenreIter genre(db);
    db.AddGenre(cGenreSwitcher::GENRE_NTFS, &genre);
    genre.GetSpecList() = Rules();

    // Each call overwrites the same file, which works because the text has been parsed into
    // sections before the call returns.
    const auto policy = [&](const std::string& text) {
        std::vector<cGenreSpecListPair> sections;
        cErrorBucketNull quiet;
        LoadPlainTextPolicy(sections, W(dir.WriteFile("other.txt", text)), &quiet);
        return sections;
    };
    const std::string base = "C:" + dir.Path();
    // Names, severities and mail addresses differ from the database's rules or are left out, and
    // the policy still passes. What has to agree is the sections, the start points and the
    // selected properties, and each policy below breaks one of these.
    const std::string same = "@@section NTFS\n" + base + "/1 -> &size&sha&md5 (rulename = first, severity = 99);\n"
                             + base + "/2 -> &size&sha&md5 (emailto = someone@example.org);\n" + base
                             + "/3 -> &size&sha&md5;\n";
    EXPECT_NO_THROW(CheckPolicyAgainstDatabase(policy(same), db));
    // Rule one lacks md5, while its start point and the other two rules agree.
    const std::string otherMask = "@@section NTFS\n" + base + "/1 -> &size&sha;\n" + base + "/2 -> &size&sha&md5;\n"
                                  + base + "/3 -> &size&sha&md5;\n";
    EXPECT_THROW(CheckPolicyAgainstDatabase(policy(otherMask), db), eICBadPol);
    const std::string oneRuleMore = same + base + "/4 -> &size;\n";
    EXPECT_THROW(CheckPolicyAgainstDatabase(policy(oneRuleMore), db), eICBadPol);
    // The NTFS part matches fully, so the refusal comes from the section that the database does
    // not have.
    const std::string sectionMore = same + "@@section NTREG\n\"HKEY_LOCAL_MACHINE\\\\SOFTWARE\" -> &owner;\n";
    EXPECT_THROW(CheckPolicyAgainstDatabase(policy(sectionMore), db), eICBadPol);
}

TEST_F(PolicySelectionTest, ExitBitsOfAReport)
{
    cFCOSpecList specs = Rules();
    cGenreSwitcher::GetInstance().SelectGenre(cGenreSwitcher::GENRE_NTFS);
    const tRefHolder<iFCO> fco = AdoptRef(static_cast<iFCO*>(iKVFactory::GetInstance()->GetCreateFunc()()));
    fco->SetName(cFCOName(u"C:\\x"));

    cFCOReport empty;
    EXPECT_EQ(GetExitBits(empty), 0);
    EXPECT_FALSE(ReportHasChanges(empty));

    // Adds one rule to the report for each kind, moving through the rule list in step, so kinds
    // may hold at most three entries. Kind 0 adds a rule with no objects under it. One object can
    // serve as both old and new side of a change, since the exit bits depend on there being an
    // entry and not on what differs.
    const auto reportWith = [&](const std::vector<int>& kinds, cFCOReport& report) {
        cReportSpecIter rule(report, cGenreSwitcher::GENRE_NTFS, cReportSpecIter::ADD_GENRE);
        cFCOSpecListIter spec(specs);
        for (int kind : kinds) {
            report.AddSpec(cGenreSwitcher::GENRE_NTFS, spec.GetSpec(), spec.GetAttr(), &rule);
            if (kind == EXIT_BIT_ADDED)
                rule.GetAddedSet()->Insert(fco.Get());
            else if (kind == EXIT_BIT_REMOVED)
                rule.GetRemovedSet()->Insert(fco.Get());
            else if (kind == EXIT_BIT_CHANGED)
                report.AddChangedFCO(rule, fco.Get(), fco.Get(), cFCOPropVector(32));
            spec.Next();
        }
    };
    // The bits of the rules are joined over the whole report: added is 1, removed 2 and changed 4,
    // so added with removed gives 3 and added with changed gives 5. Rules without entries add
    // nothing, as {0, 0} shows.
    const struct {
        std::vector<int> kinds; // one rule each
        int bits;
    } cases[] = {
        {{0, 0}, 0},
        {{EXIT_BIT_CHANGED}, 4},
        {{EXIT_BIT_ADDED, EXIT_BIT_REMOVED}, 3},
        {{EXIT_BIT_ADDED, 0, EXIT_BIT_CHANGED}, 5},
    };
    for (const auto& c : cases) {
        cFCOReport report;
        reportWith(c.kinds, report);
        EXPECT_EQ(GetExitBits(report), c.bits);
        EXPECT_EQ(ReportHasChanges(report), c.bits != 0);
    }
}
