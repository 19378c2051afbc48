/*
 * Runs whole policy texts through the reader and compares rule lists, posted warnings, notifier
 * output and raised errors with exact expectations. Execute builds the lists, while Check goes
 * over the same text without needing any rules in it. Both share the parser helper, which keeps
 * state such as the line number in statics, so the loops over cases reset it before each text.
 * Other cases cover the depth of nesting and the way bytes are decoded under different locales.
 */
#include "core/coreerrors.h"
#include "core/ntmbs.h"
#include "fco/fcospec.h"
#include "policy/parserhelper.h"
#include "policy/policyparser.h"
#include "tests/policy/policytest.h"
#include "tests/support/testsupport.h"

#include <sstream>

using namespace kvtest;

namespace {

class PolicyParserTest : public PolicyTest {};

TEST_F(PolicyParserTest, EveryConstructGivesTheExpectedRuleLists)
{
    // The variable "top" comes from the global section and "sizes" from the NTFS one. In the block
    // for host gamma the undefined variable and the unknown mask letter x raise nothing, because
    // its rule is not made.
    const std::string policy =
        "# Every kind of statement\n"
        "@@section GLOBAL\n"
        "mail = \"ops@example.com\";\n"
        "top = C:/data;\n"
        "@@section NTFS\n"
        "sizes = s;\n"
        "C:/data -> &size+o (rulename = data, SEVERITY = 50, emailto = \" a@x ; b@x\");\n"
        "!C:/data/cache;\n"
        "$(top)/logs -> $( sizes ) m;\n"
        "(rulename = scoped, emailto = $(mail), recurse = 2,) {\n"
        "    C:/etc -> +t&md5-s (emailto = \"c@x;$(mail)\");\n"
        "    C:/etc/deep -> M (Recurse = FALSE);\n"
        "}\n"
        "@@ifhost ALPHA || beta\n"
        "    C:/host -> s;\n"
        "@@else\n"
        "    C:/other -> s;\n"
        "@@endif\n"
        "@@ifhost gamma\n"
        "    $(undefined) -> x (recurse = 3);\n"
        "@@endif\n"
        "\"C:/My Files\" | tail -> s;\n"
        "@@print \"top is $(top)\"\n"
        ";\n"
        "@@section FS\n"
        "/ignored -> s;\n"
        "@@section NTREG\n"
        "C:/HKLM/soft -> o;\n";
    cScopedNotifyCapture notify;
    EXPECT_EQ(Rules(policy),
              "10001:\n"
              "C:\\data !C:\\data\\cache !C:\\data\\logs depth=-1 props=012 name=data attr=data sev=50 mail=a@x;b@x\n"
              "C:\\data\\logs depth=-1 props=013 name=logs attr=Unnamed sev=0 mail=\n"
              "C:\\etc !C:\\etc\\deep depth=2 props=03 name=scoped attr=scoped sev=0 mail=c@x;ops@example.com\n"
              "C:\\etc\\deep depth=none props=04 name=scoped attr=scoped sev=0 mail=ops@example.com\n"
              "C:\\host depth=-1 props=01 name=host attr=Unnamed sev=0 mail=\n"
              "C:\\My Files|tail depth=-1 props=01 name=My Files|tail attr=Unnamed sev=0 mail=\n"
              "10002:\n"
              "C:\\HKLM\\soft depth=-1 props=02 name=soft attr=Unnamed sev=0 mail=\n");
    EXPECT_EQ(Narrow(notify.text), "top is C:/data\n");
    ASSERT_EQ(bucket.posted.size(), 1u);
    EXPECT_EQ(bucket.posted[0].id, eParserIgnoringSection::ErrorId());
    // The warning carries the line of "@@section FS", the 25th of the text, not that of the rule
    // skipped below it.
    EXPECT_EQ(Narrow(bucket.posted[0].msg), "FS: Line number 25");
    EXPECT_FALSE(bucket.posted[0].IsFatal());
    // The genre of the last section stays current.
    EXPECT_EQ(cGenreSwitcher::GetInstance().CurrentGenre(), cGenreSwitcher::GENRE_NTREG);
}

TEST_F(PolicyParserTest, SectionsComeBackInOrderOfGenre)
{
    // The text opens NTREG first, yet the NTFS list comes first in the result.
    const auto pairs = Execute("@@section NTREG\nC:/r -> s;\n@@section NTFS\nC:/n -> s;");
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].GetGenre(), cGenreSwitcher::GENRE_NTFS);
    EXPECT_EQ(pairs[1].GetGenre(), cGenreSwitcher::GENRE_NTREG);
}

TEST_F(PolicyParserTest, EmptySectionIsKeptAndWarnedAbout)
{
    // A rule before any section line belongs to NTFS, so the list at index 1 is the empty NTREG
    // one.
    const auto pairs = Execute("C:/a -> s;\n@@section NTREG");
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_TRUE(pairs[1].GetSpecList().IsEmpty());
    ASSERT_EQ(bucket.posted.size(), 1u);
    EXPECT_EQ(bucket.posted[0].id, eParserNoRulesInSection::ErrorId());
    EXPECT_EQ(Narrow(bucket.posted[0].msg), "Section: Windows NT Registry: Line number 2");
    EXPECT_FALSE(bucket.posted[0].IsFatal());
}

TEST_F(PolicyParserTest, PolicyWithoutRulesFailsOnlyWhenExecuted)
{
    // Four ways to end up without a rule: no text, no statement, a section with nothing in it, and
    // a rule whose host condition is false.
    for (const char* text : {"", "# only a comment\n;;\n", "@@section NTREG\n", "@@ifhost nobody\nC:/a -> s;\n@@endif"}) {
        cParserHelper::Reset();
        std::vector<cGenreSpecListPair> pairs;
        const cRaised raised = RaisedBy([&] { pairs = Execute(text); });
        EXPECT_EQ(raised, (cRaised{eParserNoRules::ErrorId(), ""})) << text;
        EXPECT_EQ(RaisedBy([&] { Check(text); }).id, 0u) << text;
    }
}

// Each case fails the same way under Execute and under Check.
TEST_F(PolicyParserTest, CheckRaisesWhatExecuteRaises)
{
    const struct {
        const char* text;
        uint32_t id;
        const char* message;
    } cases[] = {
        {"C:/a -> ;", eParseFailed::ErrorId(), "Syntax error: Line number 1"},
        {"C:/a -> s ();", eParseFailed::ErrorId(), "Syntax error: Line number 1"},
        {"!C:/a -> s;", eParseFailed::ErrorId(), "Syntax error: Line number 1"},
        {"C:/a -> s\n!C:/b;", eParseFailed::ErrorId(), "Syntax error: Line number 2"},
        {"@@ifhost x\nC:/a -> s;\n", eParseFailed::ErrorId(), "Syntax error: Line number 3"},
        {"@@section GLOBAL\n@@print x;", eParseFailed::ErrorId(), "Syntax error: Line number 2"},
        {"C:/a -> s;\n>", eParseFailed::ErrorId(), "Syntax error: '>': Line number 2"},
        {"C:/a -> x;", eParserPropChar::ErrorId(), "x: Line number 1"},
        {"C:/a -> s&colour;", eParserPropChar::ErrorId(), "colour: Line number 1"},
        {"a/b -> s;", eParserRelativePath::ErrorId(), "a/b: Line number 1"}, // as written
        {"a -> x;", eParserPropChar::ErrorId(), "x: Line number 1"},
        {"C:/a -> s;\nc:/A -> s;", eParserPointAlreadyDefined::ErrorId(), "c:\\A: Line number 2"},
        {"!C:/a;\nC:/a -> s;", eParserPointAlreadyDefined::ErrorId(), "C:\\a: Line number 2"},
        {"SystemDrive = D:;", eParserRedefineVar::ErrorId(), "SystemDrive: Line number 1"},
        {"$(nope)/a -> s;", eParserUseUndefVar::ErrorId(), "nope: Line number 1"},
        {"\"$(nope)\" -> s;", eParserUseUndefVar::ErrorId(), "nope: Line number 1"},
        {"C:/a -> s (colour = red);", eParserUnrecognizedAttr::ErrorId(), "colour: Line number 1"},
        {"C:/a -> s (\nrecurse = yes);", eParserUnrecognizedAttrVal::ErrorId(), "yes: Line number 2"},
        {"C:/a -> s (severity = 1000001);", eParserBadSevVal::ErrorId(), "1000001: Line number 1"},
        {"C:/a -> s (severity = -1);", eParserBadSevVal::ErrorId(), "-1: Line number 1"},
        {"@@ifhost nobody\nC:/a -> s (recurse = yes);\n@@endif", eParserUnrecognizedAttrVal::ErrorId(),
         "yes: Line number 2"},
        {"@@ifhost nobody\n@@section NTREG\n@@endif", eParserSectionInsideBlock::ErrorId(), "NTREG: Line number 2"},
        {"(rulename = x) {\n@@section NTREG\n}", eParserSectionInsideBlock::ErrorId(), "NTREG: Line number 2"},
        {"C:/a -> s;\n@@section NTFS", eParserSectionAlreadyDefined::ErrorId(), "NTFS: Line number 2"},
        {"@@section NTREG\n@@section ntreg", eParserSectionAlreadyDefined::ErrorId(), "ntreg: Line number 2"},
        {"\"C:/\\x0\" -> s;", eParserBadHex::ErrorId(), "0: Line number 1"},
    };
    for (const auto& c : cases) {
        cParserHelper::Reset();
        std::vector<cGenreSpecListPair> pairs;
        const cRaised executed = RaisedBy([&] { pairs = Execute(c.text); });
        EXPECT_EQ(executed, (cRaised{c.id, c.message})) << c.text;
        // When Execute throws, the assignment above is never reached, so no partial result can
        // show up in pairs.
        EXPECT_TRUE(pairs.empty()) << c.text;
        const cRaised checked = RaisedBy([&] { Check(c.text); });
        EXPECT_EQ(checked, (cRaised{c.id, c.message})) << c.text;
    }
}

TEST_F(PolicyParserTest, ErrorDirectiveStopsExecuteButNotCheck)
{
    // The text of "@@error" goes to the notifier like that of "@@print"; the raised error carries
    // only the line number.
    const std::string text = "@@print first\n@@error \"stop here\"\nC:/a -> s;";
    {
        cScopedNotifyCapture notify;
        const cRaised raised = RaisedBy([&] { Execute(text); });
        EXPECT_EQ(raised, (cRaised{eParseFailed::ErrorId(), "Line number 2"}));
        EXPECT_EQ(Narrow(notify.text), "first\nstop here\n");
    }
    // The first capture ended with its block, so this one starts empty and shows that Check prints
    // nothing.
    cScopedNotifyCapture notify;
    EXPECT_EQ(RaisedBy([&] { Check(text); }).id, 0u);
    EXPECT_EQ(Narrow(notify.text), "");
}

TEST_F(PolicyParserTest, CheckSkipsForeignSectionsSilently)
{
    // Check runs first because the bucket gathers warnings over the whole test: it must still be
    // empty here, and the two counted below then come from Execute alone.
    Check("C:/a -> s;\n@@section FS\n/b -> s;\n@@section Elsewhere\nx -> s;");
    EXPECT_TRUE(bucket.posted.empty());
    Execute("C:/a -> s;\n@@section FS\n/b -> s;\n@@section Elsewhere\nx -> s;");
    ASSERT_EQ(bucket.posted.size(), 2u);
    EXPECT_EQ(Narrow(bucket.posted[1].msg), "Elsewhere: Line number 4");
}

// The state stack holds 150 states: each scoped block takes five, each
// "@@ifhost" three, and the rule inside its own four; statements before the
// blocks keep one more.
TEST_F(PolicyParserTest, NestingStopsAtTheStackDepth)
{
    // n blocks opened by one text and closed by another around a rule.
    const auto nested = [](int n, const char* open, const char* close) {
        std::string text;
        for (int i = 0; i < n; ++i)
            text += open;
        text += "C:/a -> s;\n";
        for (int i = 0; i < n; ++i)
            text += close;
        return text;
    };
    // With one state for the start of the parse, 29 blocks and the rule need 1 + 29 * 5 + 4 = 150
    // states, which just fits. The 30th block would need 1 + 30 * 5 = 151, so it fails on its own
    // line, 30.
    const auto blocks = [&](int n) { return nested(n, "(rulename = r) {\n", "}\n"); };
    const auto conditions = [&](int n) { return nested(n, "@@ifhost alpha\n", "@@endif\n"); };
    const struct {
        std::string text;
        const char* failure;
    } cases[] = {
        {blocks(29), nullptr},
        {blocks(30), "Parser stack overflow: Line number 30"},
        // A statement or a section line before the blocks stays on the
        // stack as the list they extend: one block less fits.
        {"C:/b -> s;\n" + blocks(28), nullptr},
        {"C:/b -> s;\n" + blocks(29), "Parser stack overflow: Line number 31"},
        {"C:/b -> s;\nC:/c -> s;\nC:/d -> s;\n" + blocks(28), nullptr},
        {"@@section NTFS\n" + blocks(29), "Parser stack overflow: Line number 31"},
        {"C:/b -> s;\n" + conditions(48), nullptr},
        {conditions(48), nullptr},
        {conditions(49), "Parser stack overflow: Line number 50"},
        {blocks(100000), "Parser stack overflow: Line number 30"},
    };
    for (const auto& c : cases) {
        cParserHelper::Reset();
        const cRaised raised = RaisedBy([&] { Execute(c.text); });
        if (c.failure) {
            EXPECT_EQ(raised, (cRaised{eParseFailed::ErrorId(), c.failure})) << c.text.size();
        } else {
            EXPECT_EQ(raised.id, 0u) << c.text.size() << " " << raised.message;
        }
    }
}

TEST_F(PolicyParserTest, QuotedSectionNameOpensThatSection)
{
    // The second name matches no genre, so that section adds no list. Opening NTFS by name is no
    // redefinition here, because no rule came before it.
    const auto pairs = Execute("@@section \"NTFS\"\nC:/a -> s;\n@@section \"$(SystemDrive)\"\n");
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].GetGenre(), cGenreSwitcher::GENRE_NTFS);
}

TEST_F(PolicyParserTest, NormalisingKeepsBytesTheScannerReadsAsText)
{
    KV_USE_LOCALE(utf8, "en_US.UTF-8");
    EXPECT_EQ(NormalizePolicyText("caf\xc3\xa9 \xe9\xff\n"), "caf\xc3\xa9 \xe9\xff\n");
    // The policy text ends at the first NUL byte.
    EXPECT_EQ(NormalizePolicyText(std::string("a\0b", 3)), "a");
    // The length is given because the constructor from a plain literal would itself stop at the
    // NUL: 10 bytes, the NUL and 10 more make 21. Reading on past it would bring the same rule in
    // twice.
    std::istringstream in(std::string("C:/a -> s;\0C:/a -> s;", 21));
    EXPECT_EQ(cPolicyParser::ReadPolicyText(in), "C:/a -> s;");
}

TEST_F(PolicyParserTest, NamesWithNonAsciiCharactersMeanTheSameQuotedOrNot)
{
    KV_USE_LOCALE(utf8, "en_US.UTF-8");
    EXPECT_EQ(Rules("C:/caf\xc3\xa9 -> s;\n\"C:/\\u00e9t\xc3\xa9\" -> s;\n"),
              "10001:\n"
              "C:\\caf\xc3\xa9 depth=-1 props=01 name=caf\xc3\xa9 attr=Unnamed sev=0 mail=\n"
              "C:\\\xc3\xa9t\xc3\xa9 depth=-1 props=01 name=\xc3\xa9t\xc3\xa9 attr=Unnamed sev=0 mail=\n");
    // A byte that starts no character fails to convert, quoted or not.
    EXPECT_EQ(RaisedBy([&] { Execute("C:/caf\xe9 -> s;"); }).id, eCharacterEncoding::ErrorId());
    cParserHelper::Reset();
    EXPECT_EQ(RaisedBy([&] { Execute("\"C:/caf\xe9\" -> s;"); }).id, eCharacterEncoding::ErrorId());
}

// A byte that is no character of the locale names the line it stands on,
// in the C locale and in UTF-8, under Execute and under Check.
TEST_F(PolicyParserTest, AnInvalidCharacterNamesItsLine)
{
    const struct {
        const char* text;
        int line;
    } cases[] = {
        {"@@section NTFS\nC:/a -> s;\nC:/caf\xe9 -> s;\n", 3},
        {"C:/a -> s;\n\n\"C:/caf\xe9\" -> s;", 3},
        {"# caf\xe9 in a comment is no string\n\"C:/\\xe9\" -> s;", 2},
        {"(rulename = r)\n{\n  C:/a -> s;\n  C:/b -> s (rulename = caf\xe9);\n}", 4},
        {"@@section GLOBAL\nx = \"caf\xe9\";\n@@section NTFS\nC:/a -> s;", 2},
    };
    KV_REQUIRE_LOCALE("en_US.UTF-8");
    // The guard lives for one turn of the loop, so each locale is left before the next is set.
    for (const char* locale : {"C", "en_US.UTF-8"}) {
        cScopedLocale scoped(locale);
        for (const auto& c : cases) {
            // This error puts a line break before the line number, where the parser's own errors
            // put a colon and a space.
            const cRaised expected{eCharacterEncoding::ErrorId(),
                                   "Input contained an invalid character.\nLine number " + std::to_string(c.line)};
            cParserHelper::Reset();
            EXPECT_EQ(RaisedBy([&] { Execute(c.text); }), expected) << locale << ": " << c.text;
            cParserHelper::Reset();
            EXPECT_EQ(RaisedBy([&] { Check(c.text); }), expected) << locale << ": " << c.text;
        }
    }
}

TEST_F(PolicyParserTest, DoubleByteCharactersThatHoldPunctuationAreEscaped)
{
    KV_USE_LOCALE(gbk, "zh_CN.GBK");
    // 0x81 0x7C has a vertical bar as its second byte; 0x81 0x41 a letter.
    EXPECT_EQ(NormalizePolicyText("\x81\x7c\x81\x41"), "\\x81\\x7c\x81\x41");
    // One name is quoted and holds the escaped pair, the other is bare and keeps its bytes.
    // Unescaped, the bar in the first pair could be taken for a pipe token.
    const auto pairs = Execute("\"C:/\x81\x7c\" -> s;\nC:/\x81\x41 -> s;");
    ASSERT_EQ(pairs.size(), 1u);
    // The iterator takes a list that is not const; the cast is only for reading through it.
    cFCOSpecListIter it(const_cast<cFCOSpecList&>(pairs[0].GetSpecList()));
    // The two escaped bytes must join again into one GBK character, as NarrowToWide gives for the
    // raw pair.
    EXPECT_EQ(TSTRING(it.GetSpec()->GetStartPoint().GetShortName()), NarrowToWide("\x81\x7c"));
    it.Next();
    EXPECT_EQ(TSTRING(it.GetSpec()->GetStartPoint().GetShortName()), NarrowToWide("\x81\x41"));
}

} // namespace
