/*
 * Checks what the reader makes of the parts of a rule: its property mask, its stop points, its
 * recurse depth and its attributes. Mask calls the mask parser directly, and the address list
 * functions are called directly too. The other tests run whole policies and compare the rule lists
 * as text, or the errors and warnings they cause. The parser helper's static state outlives a
 * parse, so tests that parse several texts reset it between them.
 */
#include "fco/fcopropvector.h"
#include "fco/kvfactory.h"
#include "fco/parsergenreutil.h"
#include "policy/parserhelper.h"
#include "policy/policyrule.h"
#include "tests/policy/policytest.h"

#include <memory>

using namespace kvtest;

namespace {

class PolicyRuleTest : public PolicyTest {
protected:
    // The indices a mask selects, as digits.
    static std::string Mask(const char16_t* text)
    {
        // The factory hands over ownership of the utility, so the pointer is held here for the
        // length of the call.
        std::unique_ptr<iParserGenreUtil> util(iKVFactory::GetInstance()->CreateParserGenreUtil());
        cFCOPropVector props;
        cParserHelper::CreatePropVector(text, props, util.get());
        std::string indices;
        for (int i = 0; i < props.GetSize(); ++i)
            if (props.ContainsItem(i))
                indices += std::to_string(i);
        return indices;
    }
};

TEST_F(PolicyRuleTest, MasksAddAndRemoveLettersAndNames)
{
    // Letters and names are applied from left to right, and a sign holds until the next one.
    // "tso-s+m-o" starts with 0, 1, 2, drops 1, adds 3 and drops 2, which leaves 03. Blanks are
    // skipped. Index 0 appears only where t is given, unlike in the finished rules below.
    const struct {
        const char16_t* mask;
        const char* indices;
    } cases[] = {
        {u"tsoM", "0124"},
        {u"ts-s", "0"},
        {u"s-t+o", "12"},
        {u"tso-s+m-o", "03"},
        {u"&size", "1"},
        {u"&size&md5", "13"},
        {u"&size-&size+&mtime", "4"},
        {u"t &md5 +s - t", "13"},
        {u"", ""},
        {u"-", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Mask(c.mask), c.indices) << Narrow(c.mask);
}

TEST_F(PolicyRuleTest, UnknownMaskLettersAndNamesAreNamed)
{
    // Letters and names are both case-sensitive. An "&" with no name after it leaves nothing to
    // quote, so its message is the line number alone.
    const struct {
        const char16_t* mask;
        const char* message;
    } cases[] = {
        {u"tx", "x: Line number 1"},
        {u"S", "S: Line number 1"},
        {u"&bogus+s", "bogus: Line number 1"},
        {u"s&", "Line number 1"},
        {u"&Size", "Size: Line number 1"},
    };
    for (const auto& c : cases) {
        const cRaised raised = RaisedBy([&] { Mask(c.mask); });
        EXPECT_EQ(raised, (cRaised{eParserPropChar::ErrorId(), c.message})) << Narrow(c.mask);
    }
}

TEST_F(PolicyRuleTest, InnerRulesAndStopPointsCutOuterRules)
{
    // Written in either order, the inner start point is a stop point of the
    // outer rule; stop points outside every rule change nothing, and one
    // below two nested rules stops both.
    const std::string expected =
        "10001:\n"
        "C:\\a !C:\\a\\b depth=-1 props=01 name=a attr=Unnamed sev=0 mail=\n"
        "C:\\a\\b !C:\\a\\b\\c depth=-1 props=01 name=b attr=Unnamed sev=0 mail=\n"
        "C:\\z depth=-1 props=01 name=z attr=Unnamed sev=0 mail=\n";
    // C:\a lists only C:\a\b, since C:\a\b\c already lies below that stop point.
    EXPECT_EQ(Rules("C:/a -> s;\nC:/a/b -> s;\n!C:/a/b/c;\n!D:/elsewhere;\nC:/z -> s;"), expected);
    cParserHelper::Reset();
    // Rules keep the order in which they were written; the cuts are the same as before.
    EXPECT_EQ(Rules("!C:/a/b/c;\nC:/z -> s;\nC:/a/b -> s;\n!D:/elsewhere;\nC:/a -> s;"),
              "10001:\n"
              "C:\\z depth=-1 props=01 name=z attr=Unnamed sev=0 mail=\n"
              "C:\\a\\b !C:\\a\\b\\c depth=-1 props=01 name=b attr=Unnamed sev=0 mail=\n"
              "C:\\a !C:\\a\\b depth=-1 props=01 name=a attr=Unnamed sev=0 mail=\n");
    cParserHelper::Reset();
    // The NTREG rule for C:/a/y does not cut C:\a, because the two belong to different genres.
    EXPECT_EQ(Rules("C:/a -> s;\n!C:/a/x;\n@@section NTREG\nC:/a/y -> s;"),
              "10001:\nC:\\a !C:\\a\\x depth=-1 props=01 name=a attr=Unnamed sev=0 mail=\n"
              "10002:\nC:\\a\\y depth=-1 props=01 name=y attr=Unnamed sev=0 mail=\n");
}

TEST_F(PolicyRuleTest, RecurseSetsHowDeepARuleGoes)
{
    // False and 0 both give depth "none", and true and -1 both give -1. An inner rule cuts the
    // outer one whatever its own depth, so C:\t gets both stop points.
    EXPECT_EQ(Rules("C:/f -> s (recurse = false);\n"
                    "C:/z -> s (recurse = 0);\n"
                    "C:/t -> s (recurse = TRUE);\n"
                    "C:/t/two -> s (recurse = 2);\n"
                    "C:/t/all -> s (recurse = -1);\n"),
              "10001:\n"
              "C:\\f depth=none props=01 name=f attr=Unnamed sev=0 mail=\n"
              "C:\\z depth=none props=01 name=z attr=Unnamed sev=0 mail=\n"
              "C:\\t !C:\\t\\all !C:\\t\\two depth=-1 props=01 name=t attr=Unnamed sev=0 mail=\n"
              "C:\\t\\two depth=2 props=01 name=two attr=Unnamed sev=0 mail=\n"
              "C:\\t\\all depth=-1 props=01 name=all attr=Unnamed sev=0 mail=\n");
    // -2 and 1000001 fall just outside the accepted values, and an empty value is an error too,
    // not a default.
    for (const char* value : {"yes", "1000001", "-2", "1.5", ""}) {
        cParserHelper::Reset();
        const cRaised raised = RaisedBy([&] { Execute(std::string("C:/a -> s (recurse = \"") + value + "\");"); });
        const std::string message = *value ? std::string(value) + ": Line number 1" : "Line number 1";
        EXPECT_EQ(raised, (cRaised{eParserUnrecognizedAttrVal::ErrorId(), message})) << value;
    }
}

TEST_F(PolicyRuleTest, AttributesNameRateAndMailRules)
{
    // Addresses run from the rule outwards, and a repeat is dropped: C:\a keeps both@x from its
    // own list and not again from the outer block. The list ";;" holds no address, so C:\b has
    // only the inherited ones. When an attribute is repeated, the last value wins, so C:\c gets
    // severity 3 and the name "second". A comma may end the list.
    EXPECT_EQ(Rules("(emailto = \"outer@x;both@x\", severity = 7) {\n"
                    "  (emailto = inner@x, rulename = inner) {\n"
                    "    C:/a -> s (emailto = \"rule@x; both@x\", RuleName = mine, severity = 1000000);\n"
                    "    C:/b -> s (emailto = \";;\");\n"
                    "  }\n"
                    "  C:/c -> s (severity = 0, severity = 3, rulename = first, rulename = second,);\n"
                    "}\n"),
              "10001:\n"
              "C:\\a depth=-1 props=01 name=mine attr=mine sev=1000000 mail=rule@x;both@x;inner@x;outer@x\n"
              "C:\\b depth=-1 props=01 name=inner attr=inner sev=7 mail=inner@x;outer@x;both@x\n"
              "C:\\c depth=-1 props=01 name=second attr=second sev=3 mail=outer@x;both@x\n");
}

TEST_F(PolicyRuleTest, AddressListsSplitAtSemicolons)
{
    // Items count from zero and lose the blanks around them. An empty list still has one empty
    // item, and "a;" has two, the second empty.
    const struct {
        const char16_t* list;
        int n;
        bool found;
        const char16_t* item;
    } cases[] = {
        {u"", 0, true, u""},
        {u"", 1, false, u""},
        {u" a@x ;\tb@x", 1, true, u"b@x"},
        {u"a;;b", 1, true, u""},
        {u"a;", 1, true, u""},
        {u"a", 1, false, u""},
    };
    for (const auto& c : cases) {
        TSTRING item;
        EXPECT_EQ(GetListItem(c.list, item, c.n), c.found) << Narrow(c.list) << c.n;
        if (c.found) {
            EXPECT_EQ(item, c.item) << Narrow(c.list) << c.n;
        }
    }
    TSTRING list = u"a@x; b@x";
    // The list that is already there stays as written, with its blank; only c@x is new, and it is
    // added once.
    MergeEmailLists(list, u"b@x ;c@x;a@x;c@x");
    EXPECT_EQ(list, u"a@x; b@x;c@x");
}

TEST_F(PolicyRuleTest, EmptyScopedBlocksAreReportedInVerboseRunsOnly)
{
    // Block r holds only a directive and s only a lone semicolon, so each gets a warning. Block t
    // is not empty, because the block inside it has a rule.
    const std::string text = "(rulename = r) {\n@@print \"nothing\"\n}\n(rulename = s) { ; }\n"
                             "(rulename = t) { (rulename = u) { C:/a -> s; } }\n";
    {
        cScopedNotifyCapture notify(1);
        Execute(text);
        EXPECT_TRUE(bucket.posted.empty());
    }
    cParserHelper::Reset();
    // The argument is the verbosity: at 1 nothing was posted above, at 2 both warnings are.
    cScopedNotifyCapture notify(2);
    Execute(text);
    ASSERT_EQ(bucket.posted.size(), 2u);
    for (const auto& posted : bucket.posted) {
        EXPECT_EQ(posted.id, eParserNoStatementsInScope::ErrorId());
        EXPECT_EQ(Narrow(posted.msg), "");
        EXPECT_FALSE(posted.IsFatal());
    }
}

TEST_F(PolicyRuleTest, StopPointsAndRulesOfIgnoredPartsAreNotMade)
{
    // The skipped lines would each change the result or fail if they counted: a stop point below
    // C:\a, a second rule for C:\a with an unknown mask letter, and a relative path. The rule in
    // the unknown section would also add a cut to C:\a.
    EXPECT_EQ(Rules("C:/a -> s;\n@@ifhost beta\n!C:/a/b;\nC:/a -> x;\nrelative -> s;\n@@endif\n"
                    "@@section Unknown\nC:/a/c -> s;\n"),
              "10001:\nC:\\a depth=-1 props=01 name=a attr=Unnamed sev=0 mail=\n");
}

} // namespace
