/*
 * Checks cCmdLineParser by parsing word lists against one registered switch table and comparing
 * the raised error id and message with the expected ones. RunCases builds a new parser for each
 * row, so no row sees arguments left by another, and ParseFails turns the exception into a value
 * that can be compared. The later tests walk a successful parse with cCmdLineIter and look up
 * registered names by id.
 */
#include "core/cmdlineparser.h"
#include "core/coreerrors.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// The ids are plain keys that link rows, rules and parsed arguments. The tests below rely on 77
// having no row here and on 42 being free for a new one.
enum { MODE = 1, OUTPUT = 2, PARAMS = 3, VERBOSE = 4, LONG_ONLY = 5, FINAL = 9 };

// A mode's switch table: -m/--check, -o/--output x, -p/--params x..., the
// repeatable -v/--verbose and --long-only.
void AddSwitches(cCmdLineParser& parser, cCmdLineParser::ParamCount finalCount)
{
    parser.AddArg(MODE, u"m", u"check", cCmdLineParser::NoParams);
    parser.AddArg(OUTPUT, u"o", u"output", cCmdLineParser::OneParam);
    parser.AddArg(PARAMS, u"p", u"params", cCmdLineParser::ManyParams);
    parser.AddArg(VERBOSE, u"v", u"verbose", cCmdLineParser::NoParams, true);
    // The empty short name must not make a lone "-" match this row: the cases below expect it to
    // be an invalid argument.
    parser.AddArg(LONG_ONLY, u"", u"long-only", cCmdLineParser::NoParams);
    // The row with two empty names stands for the words that follow the last switch and its
    // parameters, and finalCount sets how many of them are accepted.
    parser.AddArg(FINAL, u"", u"", finalCount);
}

// Puts a program name in front, because Parse does not treat the first word as an argument. The
// vector is taken by value, so the insertion leaves the caller's list as it was.
std::vector<TSTRING> Line(std::vector<TSTRING> words)
{
    words.insert(words.begin(), u"prog");
    return words;
}

struct cFailure {
    uint32_t id;
    TSTRING message;
};

// The error Parse raises, if any.
std::optional<cFailure> ParseFails(cCmdLineParser& parser, const std::vector<TSTRING>& words)
{
    // Only eCmdLine and types derived from it become a result; another exception leaves this
    // function and fails the running test.
    try {
        parser.Parse(Line(words));
    } catch (const eCmdLine& e) {
        return cFailure{e.GetErrorId(), e.GetMsg()};
    }
    return std::nullopt;
}

// For an accepted row the message is not looked at. For a rejected one an empty message is a real
// expectation: errors about the final parameters name no switch.
struct cCase {
    cCmdLineParser::ParamCount finalCount;
    std::vector<TSTRING> words;
    uint32_t error; // 0: accepted
    const char16_t* message;
};

void RunCases(const std::vector<cCase>& cases, void (*addRules)(cCmdLineParser&))
{
    for (size_t i = 0; i < cases.size(); ++i) {
        const cCase& c = cases[i];
        cCmdLineParser parser;
        AddSwitches(parser, c.finalCount);
        // Rules are added after the switches they refer to by id; a null pointer means a table
        // without rules.
        if (addRules)
            addRules(parser);
        std::optional<cFailure> failure = ParseFails(parser, c.words);
        if (c.error == 0) {
            EXPECT_FALSE(failure) << "case " << i << " raised";
            // An accepted row has no failure to look into, so it must not reach the dereferences
            // below.
            continue;
        }
        // A failed assertion returns from RunCases, so the rows after it are not run, while a
        // failed expectation lets the loop go on.
        ASSERT_TRUE(failure) << "case " << i << " was accepted";
        EXPECT_EQ(failure->id, c.error) << "case " << i;
        EXPECT_EQ(failure->message, c.message) << "case " << i;
    }
}

const uint32_t kInvalid = eCmdLineInvalidArg::ErrorId();
const uint32_t kMulti = eCmdLineMultiArg::ErrorId();
const uint32_t kBadParam = eCmdLineBadParam::ErrorId();
const uint32_t kBadArgParam = eCmdLineBadArgParam::ErrorId();
const uint32_t kSwitchPos = eCmdLineBadSwitchPos::ErrorId();
const uint32_t kMutEx = eCmdLineMutEx::ErrorId();
const uint32_t kDependency = eCmdLineDependency::ErrorId();

constexpr auto None = cCmdLineParser::NoParams;
constexpr auto One = cCmdLineParser::OneParam;
constexpr auto Many = cCmdLineParser::ManyParams;

} // namespace

// In "-m -z -o" the unknown -z is reported although the last -o also lacks its parameter. A switch
// behind final words is judged by the final row's count: "a -m" gives kBadParam with One, while "a
// b -m" gives kSwitchPos with Many.
TEST(CmdLineParser, WordErrorsAndTheirPrecedence)
{
    RunCases({
        // Short names behind one dash, long names behind two.
        {None, {u"-m"}, 0, u""},
        {None, {u"--check"}, 0, u""},
        {None, {u"-check"}, kInvalid, u"Argument: -check"},
        {None, {u"--m"}, kInvalid, u"Argument: --m"},
        {None, {u"-"}, kInvalid, u"Argument: -"},
        {None, {u"--"}, kInvalid, u"Argument: --"},
        {None, {u"-m", u"-z", u"-o"}, kInvalid, u"Argument: -z"},
        // Repeats: short and long name count as two occurrences.
        {None, {u"-m", u"--check"}, kMulti, u"Argument: --check"},
        {None, {u"-v", u"--verbose", u"-v"}, 0, u""},
        // Parameter counts of switches.
        {None, {u"-o"}, kBadParam, u"Argument: -o"},
        {None, {u"-o", u"-m"}, kBadParam, u"Argument: -o"},
        {None, {u"-o", u"x", u"-m"}, 0, u""},
        {None, {u"-p", u"-m"}, 0, u""},
        {None, {u"-p", u"a", u"b", u"-m"}, 0, u""},
        // A stray word behind a switch without parameters, then a switch.
        {Many, {u"-m", u"a", u"-v"}, kBadParam, u"Argument: -m"},
        {Many, {u"-m", u"a"}, 0, u""},
        // Final parameters.
        {None, {u"-m", u"a"}, kBadParam, u""},
        {One, {}, kBadParam, u""},
        {One, {u"-m"}, kBadParam, u""},
        {One, {u"a", u"b"}, kBadParam, u""},
        {One, {u"a", u"-m"}, kBadParam, u""},
        {One, {u"-m", u"a"}, 0, u""},
        {Many, {}, 0, u""},
        {Many, {u"-o", u"x", u"a", u"b", u"-m"}, kBadArgParam, u"Argument: -o"},
        {Many, {u"a", u"b", u"-m"}, kSwitchPos, u"Argument: -m"},
        // An empty word is not a switch word.
        {None, {u""}, kBadParam, u""},
        {One, {u""}, 0, u""},
    }, nullptr);
}

// Several rows break more than one rule to pin the order. "--check -o x" lacks both --params and a
// verbose switch, yet the exclusion is reported; "-m -o" breaks the exclusion, yet the missing
// parameter comes first.
TEST(CmdLineParser, ExclusionsThenDependencies)
{
    auto rules = [](cCmdLineParser& parser) {
        // The message lists the pair in the order given here, not as typed: "-o x -m -v" gives
        // "-m, -o".
        parser.AddMutEx(MODE, OUTPUT);
        parser.AddMutEx(PARAMS, 77); // no row: never matches
        parser.AddDependency(OUTPUT, VERBOSE);
        // The last argument makes the rule work both ways, so -m alone fails just as -p alone
        // does.
        parser.AddDependency(PARAMS, MODE, true);
        // These two one-way rules together tie the switches to each other. That is why the
        // accepted -o row needs --long-only besides -v.
        parser.AddDependency(LONG_ONLY, VERBOSE);
        parser.AddDependency(VERBOSE, LONG_ONLY);
    };
    RunCases({
        {None, {u"--check", u"-o", u"x"}, kMutEx, u"--check, -o"},
        {None, {u"-o", u"x", u"-m", u"-v"}, kMutEx, u"-m, -o"},
        {None, {u"-o", u"x"}, kDependency, u"The switch -o requires -v."},
        {None, {u"--output", u"x"}, kDependency, u"The switch --output requires --verbose."},
        {None, {u"-o", u"x", u"-v", u"--long-only"}, 0, u""},
        // Mutual: either one requires the other, in the form the given one was typed.
        {None, {u"-p"}, kDependency, u"The switch -p requires -m."},
        {None, {u"-m"}, kDependency, u"The switch -m requires -p."},
        {None, {u"--check"}, kDependency, u"The switch --check requires --params."},
        {None, {u"-m", u"--params"}, 0, u""},
        // A switch lacking the name of the chosen form is named by its other name.
        {None, {u"--long-only"}, kDependency, u"The switch --long-only requires --verbose."},
        {None, {u"-v"}, kDependency, u"The switch -v requires --long-only."},
        // Word errors come first.
        {None, {u"-m", u"-o"}, kBadParam, u"Argument: -o"},
    }, rules);

    // The return value is the number of exclusions so far, and ids without a registered row are
    // accepted.
    cCmdLineParser parser;
    EXPECT_EQ(parser.AddMutEx(MODE, OUTPUT), 1);
    EXPECT_EQ(parser.AddMutEx(MODE, PARAMS), 2);
}

TEST(CmdLineParser, ParsedArgumentsInOrder)
{
    cCmdLineParser parser;
    AddSwitches(parser, Many);
    // -p takes words up to the next switch, so the --verbose after b is what makes f1 and f2 final
    // parameters instead of more parameters of -p.
    const TCHAR* argv[] = {u"prog", u"-v", u"--output", u"out", u"-p", u"a", u"b", u"--verbose", u"f1", u"f2"};
    parser.Parse(10, argv);

    struct {
        int id;
        std::vector<TSTRING> params;
    } const expected[] = {
        {VERBOSE, {}}, {OUTPUT, {u"out"}}, {PARAMS, {u"a", u"b"}}, {VERBOSE, {}}, {FINAL, {u"f1", u"f2"}},
    };
    cCmdLineIter it(parser);
    for (const auto& e : expected) {
        ASSERT_FALSE(it.Done());
        EXPECT_EQ(it.ArgId(), e.id);
        // This has to stop the test on a mismatch, since the loop below indexes the expected list
        // by the parser's count.
        ASSERT_EQ(it.NumParams(), static_cast<int>(e.params.size()));
        for (int i = 0; i < it.NumParams(); ++i)
            EXPECT_EQ(it.ParamAt(i), e.params[static_cast<size_t>(i)]);
        it.Next();
    }
    EXPECT_TRUE(it.Done());
    EXPECT_THROW(it.ArgId(), eInternal);

    // The iterator stands at the end here, so finding -p shows that the search starts from the
    // first argument again.
    EXPECT_TRUE(it.SeekToArg(PARAMS));
    EXPECT_EQ(it.ParamAt(1), u"b");
    EXPECT_THROW(it.ParamAt(2), eInternal);
    // A search that finds nothing leaves the iterator at the end, and SeekBegin makes it usable
    // again.
    EXPECT_FALSE(it.SeekToArg(MODE));
    EXPECT_TRUE(it.Done());
    it.SeekBegin();
    EXPECT_EQ(it.ArgId(), VERBOSE);
    EXPECT_TRUE(parser.ArgInList(FINAL));
    EXPECT_FALSE(parser.ArgInList(MODE));

    // A later Parse starts afresh; a failing one keeps what it got so far.
    EXPECT_THROW(parser.Parse(Line({u"-m", u"-o", u"x", u"-q"})), eCmdLineInvalidArg);
    EXPECT_TRUE(parser.ArgInList(MODE));
    EXPECT_TRUE(parser.ArgInList(OUTPUT));
    EXPECT_FALSE(parser.ArgInList(VERBOSE));
}

TEST(CmdLineParser, LookupArgInfo)
{
    cCmdLineParser parser;
    AddSwitches(parser, None);
    // The old contents show that a lookup overwrites both strings, also with an empty name. The
    // long name is cleared even when the lookup returns false for the nameless final row.
    TSTRING shortName = u"stale", longName = u"stale";
    EXPECT_TRUE(parser.LookupArgInfo(OUTPUT, shortName, longName));
    EXPECT_EQ(shortName, u"o");
    EXPECT_EQ(longName, u"output");
    EXPECT_TRUE(parser.LookupArgInfo(LONG_ONLY, shortName, longName));
    EXPECT_EQ(shortName, u"");
    EXPECT_EQ(longName, u"long-only");
    EXPECT_FALSE(parser.LookupArgInfo(FINAL, shortName, longName));
    EXPECT_EQ(longName, u"");

    // Registering a name again gives it to the new row.
    parser.AddArg(42, u"o", u"", cCmdLineParser::NoParams);
    // The row of OUTPUT stays and is still found, but only its long name is left. A bare -o now
    // parses without a parameter because it belongs to row 42.
    EXPECT_TRUE(parser.LookupArgInfo(OUTPUT, shortName, longName));
    EXPECT_EQ(shortName, u"");
    parser.Parse(Line({u"-o"}));
    EXPECT_TRUE(parser.ArgInList(42));
}
