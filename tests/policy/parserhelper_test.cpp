/*
 * Runs policy text and single strings through the parser and cParserHelper, and compares the
 * rules, errors and warnings that come out. Rules gives the parsed rules as text, Execute the
 * lists themselves, and RaisedBy the id and message of an error. The line count and the global
 * variables are shared state that outlives one run, so the loops over policy texts call
 * cParserHelper::Reset before each one.
 */
#include "core/coreerrors.h"
#include "fco/fcospec.h"
#include "policy/parserhelper.h"
#include "policy/parserpackage.h"
#include "tests/policy/policytest.h"
#include "tests/support/testsupport.h"

using namespace kvtest;

namespace {

class ParserHelperTest : public PolicyTest {};

TEST_F(ParserHelperTest, ErrorMessagesQuoteTheLine)
{
    for (int i = 1; i < 3; ++i)
        cParserHelper::IncrementLineNumber();
    const struct {
        const char16_t* text;
        int line;
        const char* message;
    } cases[] = {
        {u"", 0, ""},
        {u"", 7, "Line number 7"},
        {u"x", 7, "x: Line number 7"},
        {u"x", 0, "x"},
        {u"x", -1, "x: Line number 3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Narrow(eParseFailed(c.text, c.line).GetMsg()), c.message) << c.line;
    EXPECT_EQ(ParserString(1), u"");
    EXPECT_EQ(ParserString(STR_LINE_NUMBER), u"Line number ");
}

TEST_F(ParserHelperTest, EscapesDecodeToTheirCharacters)
{
    KV_USE_LOCALE(utf8, "en_US.UTF-8");
    const struct {
        const char* text;
        const char16_t* decoded;
    } cases[] = {
        {"\\x41", u"A"},
        {"\\x4142", u"A42"},
        {"\\x4g", u"\x04g"},
        {"\\xg", u"xg"},
        {"\\u00e9", u"\u00e9"},
        {"\\u00E9x", u"\u00e9x"},
        {"\\u20ac", u"\u20ac"},
        {"a\\u20acb\\x41\\u0041", u"a\u20acbAA"},
        {"\\101\\1010\\7", u"AA0\x07"},
        {"\\a\\b\\f\\n\\r\\t\\v", u"\a\b\f\n\r\t\v"},
        {"\\\"\\'\\?\\\\\\$\\q", u"\"'?\\$q"},
        {"\\xc3\\xa9", u"\u00e9"},
        {"\x01\\x01", u"\x01\x01"},
        {"caf\xc3\xa9", u"caf\u00e9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cParserHelper::DecodeEscapes(c.text), c.decoded) << c.text;
}

TEST_F(ParserHelperTest, EscapesOfNothingAreRefused)
{
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"ab\\x0z", "0z: Line number 1"},
        {"\\x00", "00: Line number 1"},
        {"\\u0000", "0000: Line number 1"},
        {"\\u20", "20: Line number 1"},
        {"\\u12g4", "12g4: Line number 1"},
        {"\\u", "Line number 1"},
        // An octal NUL would end the name where it stands.
        {"a\\0b", "0b: Line number 1"},
        {"\\400", "400: Line number 1"},
    };
    for (const auto& c : cases) {
        const cRaised raised = RaisedBy([&] { cParserHelper::DecodeEscapes(c.text); });
        EXPECT_EQ(raised, (cRaised{eParserBadHex::ErrorId(), c.message})) << c.text;
    }
}

TEST_F(ParserHelperTest, ByteEscapesAreTheLocalesCharacters)
{
    {
        KV_USE_LOCALE(latin1, "en_US.ISO-8859-1");
        // Octal 351 is 3 * 64 + 5 * 8 + 1 = 233, or 0xE9, so all three spellings name the same
        // character.
        EXPECT_EQ(cParserHelper::DecodeEscapes("\\xe9\\351\\u00e9"), u"\u00e9\u00e9\u00e9");
    }
    KV_USE_LOCALE(utf8, "en_US.UTF-8");
    // In UTF-8 a lone 0xE9 starts a three-byte sequence that never comes.
    EXPECT_EQ(RaisedBy([] { cParserHelper::DecodeEscapes("\\xe9"); }).id, eCharacterEncoding::ErrorId());
}

TEST_F(ParserHelperTest, VariablesAreFoundInTheirOrder)
{
    // An assignment in the section itself wins over GLOBAL: g is C:/mine under NTFS, yet C:/global
    // under NTREG. The predefined SystemRoot hides the GLOBAL one, a second assignment replaces
    // the first, and a $( that is never closed stays text.
    EXPECT_EQ(Rules("@@section GLOBAL\n"
                    "SystemRoot = D:/hidden;\n"
                    "g = C:/global;\n"
                    "twice = 1;\n"
                    "twice = C:/last;\n"
                    "@@section NTFS\n"
                    "own = C:/own;\n"
                    "g = C:/mine;\n"
                    "$(SystemRoot) -> s;\n"
                    "$(g) -> s;\n"
                    "$(twice) -> s;\n"
                    "\"$(own)/q\\\\$(own)\\$(own)\" -> s;\n"
                    "\"$(own)/$(open\" -> s;\n"
                    "@@section NTREG\n"
                    "$(g) -> s;\n"),
              "10001:\n"
              "C:\\WINNT depth=-1 props=01 name=WINNT attr=Unnamed sev=0 mail=\n"
              "C:\\mine depth=-1 props=01 name=mine attr=Unnamed sev=0 mail=\n"
              "C:\\last depth=-1 props=01 name=last attr=Unnamed sev=0 mail=\n"
              "C:\\own\\q\\$(own)C:\\own depth=-1 props=01 name=own attr=Unnamed sev=0 mail=\n"
              "C:\\own\\$(open depth=-1 props=01 name=$(open attr=Unnamed sev=0 mail=\n"
              "10002:\n"
              "C:\\global depth=-1 props=01 name=global attr=Unnamed sev=0 mail=\n");
}

TEST_F(ParserHelperTest, GlobalVariablesLiveUntilReset)
{
    Execute("@@section GLOBAL\nkept = C:/kept;\n@@section NTFS\nC:/a -> s;");
    EXPECT_EQ(Rules("$(kept) -> s;"), "10001:\nC:\\kept depth=-1 props=01 name=kept attr=Unnamed sev=0 mail=\n");
    cParserHelper::Reset();
    EXPECT_EQ(RaisedBy([&] { Execute("$(kept) -> s;"); }).id, eParserUseUndefVar::ErrorId());
}

TEST_F(ParserHelperTest, HostConditionsChooseTheBranch)
{
    // The host here is alpha, matched without regard to case but not by its full domain name.
    // Inside a branch that is off, a nested condition that holds stays off too, and undefined
    // variables, prints and errors do nothing.
    const struct {
        const char* text;
        const char* starts;
    } cases[] = {
        {"@@ifhost ALPHA\nC:/yes -> s;\n@@else\nC:/no -> s;\n@@endif", "yes"},
        {"@@ifhost beta || \"alpha\" || gamma\nC:/yes -> s;\n@@endif", "yes"},
        {"@@ifhost alpha.example.com\nC:/no -> s;\n@@else\nC:/yes -> s;\n@@endif", "yes"},
        {"@@ifhost beta\n@@ifhost alpha\nC:/no1 -> s;\n@@else\nC:/no2 -> s;\n@@endif\n@@else\nC:/yes -> s;\n@@endif", "yes"},
        {"@@ifhost alpha\n@@ifhost beta\nC:/no -> s;\n@@else\nC:/yes -> s;\n@@endif\n@@endif", "yes"},
        {"@@ifhost beta\n$(nowhere) -> s;\nx = \"$(nowhere)\";\n!relative;\n@@print \"$(nowhere)\"\n"
         "@@error stop\n@@endif\nC:/yes -> s;",
         "yes"},
    };
    for (const auto& c : cases) {
        cParserHelper::Reset();
        cScopedNotifyCapture notify;
        // Names are appended, so a rule from the wrong branch would show as, say, noyes.
        std::string starts;
        for (const cGenreSpecListPair& pair : Execute(c.text))
            for (cFCOSpecListIter it(const_cast<cFCOSpecList&>(pair.GetSpecList())); !it.Done(); it.Next())
                starts += Narrow(it.GetSpec()->GetName());
        EXPECT_EQ(starts, c.starts) << c.text;
        EXPECT_EQ(Narrow(notify.text), "") << c.text;
    }
}

// A quoted string is substituted when it is scanned, under the state of that
// moment: the host list ends only at the first token of the body, while
// "@@else" and "@@endif" act before the next token is read.
TEST_F(ParserHelperTest, ConditionsTakeEffectWhereTheParserReducesThem)
{
    // In the first text the quoted string is itself the token that ends the host list, so it is
    // substituted while the branch still counts as on. The semicolon in the second ends the list
    // first, and the string is then skipped.
    const struct {
        const char* text;
        bool undefinedVariable;
    } cases[] = {
        {"@@ifhost beta\n\"$(undefined)\" -> s;\n@@endif\nC:/a -> s;", true},
        {"@@ifhost beta\n;\"$(undefined)\" -> s;\n@@endif\nC:/a -> s;", false},
        {"@@ifhost alpha\nC:/a -> s;\n@@else\n\"$(undefined)\" -> s;\n@@endif", false},
        {"@@ifhost beta\n;\n@@endif\n\"$(undefined)\" -> s;", true},
    };
    for (const auto& c : cases) {
        cParserHelper::Reset();
        const cRaised raised = RaisedBy([&] { Execute(c.text); });
        // An id of 0 stands for a run that raised nothing.
        EXPECT_EQ(raised.id, c.undefinedVariable ? eParserUseUndefVar::ErrorId() : 0u) << c.text;
    }
}

TEST_F(ParserHelperTest, ForeignSectionsAreSkippedWithTheGlobalOnesAfterThem)
{
    EXPECT_EQ(Rules("@@section FS\n"
                    "/etc -> s;\n"
                    "@@section GLOBAL\n"
                    "v = C:/skipped;\n"
                    "@@section NTFS\n"
                    "@@ifhost beta\n@@endif\n"
                    "C:/a -> s;\n"),
              "10001:\nC:\\a depth=-1 props=01 name=a attr=Unnamed sev=0 mail=\n");
    // The global section opens in the scanner: only the first is warned about.
    ASSERT_EQ(bucket.posted.size(), 1u);
    EXPECT_EQ(bucket.posted[0].id, eParserIgnoringSection::ErrorId());
    EXPECT_EQ(Narrow(bucket.posted[0].msg), "FS: Line number 1");
    // Using v proves that the GLOBAL section after FS was skipped and not just left unmentioned.
    cParserHelper::Reset();
    EXPECT_EQ(RaisedBy([&] { Execute("@@section FS\n@@section GLOBAL\nv = C:/x;\n@@section NTFS\n$(v) -> s;"); }).id,
              eParserUseUndefVar::ErrorId());
}

TEST_F(ParserHelperTest, ReadOnlyVariablesStayReadOnly)
{
    // Unlike in GLOBAL, where the assignment is taken and only hidden, these raise an error.
    for (const char* text : {"SystemDrive = x;", "@@section NTREG\nSystemRoot = x;"}) {
        cParserHelper::Reset();
        EXPECT_EQ(RaisedBy([&] { Execute(text); }).id, eParserRedefineVar::ErrorId()) << text;
    }
    // Assignments in an ignored branch do nothing at all.
    EXPECT_EQ(Rules("@@ifhost beta\nSystemDrive = x;\n@@endif\n$(SystemDrive)/a -> s;"),
              "10001:\nC:\\a depth=-1 props=01 name=a attr=Unnamed sev=0 mail=\n");
}

// Rules written with one mask share it; each rule still gets the properties
// its own mask names, in every section.
TEST_F(ParserHelperTest, RulesWithOneMaskKeepTheirProperties)
{
    // The o rules stand on both sides of an s rule, so a mask whose value leaked from its
    // neighbour would show. s prints as 01, o as 02 and s+o as 012.
    EXPECT_EQ(Rules("C:/a -> o;\nC:/b -> s;\nC:/c -> o;\nC:/d -> s+o;\n"
                    "@@section NTREG\nC:/HKLM/a -> o;\nC:/HKLM/b -> s;\n"),
              "10001:\n"
              "C:\\a depth=-1 props=02 name=a attr=Unnamed sev=0 mail=\n"
              "C:\\b depth=-1 props=01 name=b attr=Unnamed sev=0 mail=\n"
              "C:\\c depth=-1 props=02 name=c attr=Unnamed sev=0 mail=\n"
              "C:\\d depth=-1 props=012 name=d attr=Unnamed sev=0 mail=\n"
              "10002:\n"
              "C:\\HKLM\\a depth=-1 props=02 name=a attr=Unnamed sev=0 mail=\n"
              "C:\\HKLM\\b depth=-1 props=01 name=b attr=Unnamed sev=0 mail=\n");
}

} // namespace
