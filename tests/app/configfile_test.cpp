// The configuration text: lines, comments, substitution, predefined
// variables, mandatory keys and the line numbers of errors.
#include "tests/app/apptest.h"

#include "app/appinit.h"
#include "app/apperrors.h"
#include "app/configfile.h"

#include "core/coreerrors.h"
#include "core/ntmbs.h"
#include "core/timeutil.h"
#include "platform/win32system.h"
#include "tests/support/faultbackend.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace kvtest;

namespace {

const char16_t* const kRequired = u"POLFILE=p\nDBFILE=d\nREPORTFILE=r\nSITEKEYFILE=s\nLOCALKEYFILE=l\n";

struct tOutcome {
    uint32_t error = 0; // 0: parsed
    TSTRING message;
};

// Turns a thrown error into a value that a table can compare. The caller owns config and can still
// look into it after a failed parse.
tOutcome Parse(const TSTRING& text, cConfigFile& config)
{
    try {
        config.ParseText(text);
        return {};
    } catch (const eError& e) {
        return {e.GetErrorId(), e.GetMsg()};
    }
}

// The marker tells a variable that does not exist from one that holds an empty text.
TSTRING Value(const cConfigFile& config, const TSTRING& name)
{
    TSTRING value;
    return config.Lookup(name, value) ? value : u"<unset>";
}

} // namespace

TEST(ConfigFile, ValuesOfTexts)
{
    StartApp();
    // A reference is replaced when its line is read: B = $(A)y gives xy although A becomes z
    // later, while a repeated name keeps its last value. A doubled $ gives one literal $, and a
    // single $ without a parenthesis is dropped. A lone carriage return ends a line too, so X is
    // found after "CR = a\r\r". Names are case-sensitive, which lets hostname be assigned.
    const struct {
        const char16_t* text;
        const char16_t* name;
        const char16_t* value;
    } cases[] = {
        {u"   # POLFILE = x\n", u"POLFILE", u"p"},
        {u"X = a # b\n", u"X", u"a # b"},
        {u"KEY = a=b\n", u"KEY", u"a=b"},
        {u"\t KEY \t=\t two words \t\n", u"KEY", u"two words"},
        {u"A = x\nB = $(A)y\nA = z\n", u"B", u"xy"},
        {u"A = x\nB = $(A)y\nA = z\n", u"A", u"z"},
        {u"P = $$(A)\n", u"P", u"$(A)"},
        {u"P = cost$5\n", u"P", u"cost5"},
        {u"P = end$\n", u"P", u"end"},
        {u"hostname = x\n", u"hostname", u"x"},
        {u"POLFILE = one\nPOLFILE = two\n", u"POLFILE", u"two"},
        {u"Q = \"quoted\\\"\n", u"Q", u"\"quoted\\\""},
        {u"CR = a\r\rX = b\r\n", u"X", u"b"},
    };
    for (const auto& c : cases) {
        // A fresh object for each case keeps the variables of one text out of the next.
        cConfigFile config;
        tOutcome outcome = Parse(TSTRING(kRequired) + c.text, config);
        EXPECT_EQ(outcome.error, 0u) << N(c.text) << ": " << N(outcome.message);
        EXPECT_EQ(Value(config, c.name), c.value) << N(c.text);
    }
}

TEST(ConfigFile, ErrorsOfTexts)
{
    StartApp();
    const struct {
        const char16_t* text;
        uint32_t error;
        const char16_t* message;
    } cases[] = {
        {u"", eConfigFileMissReqKey::ErrorId(), u"POLFILE DBFILE REPORTFILE SITEKEYFILE LOCALKEYFILE "},
        {u"POLFILE=p\nSITEKEYFILE=s\nLOCALKEYFILE=l\n", eConfigFileMissReqKey::ErrorId(), u"DBFILE REPORTFILE "},
        {u"\n\nX\n", eConfigFileNoEq::ErrorId(), u"Line number 3"},
        {u"A=1\r\nB=2\r\n= 3\r\n", eConfigFileNoKey::ErrorId(), u"Line number 3"},
        {u"A=1\rB=2\r= 3\r", eConfigFileNoKey::ErrorId(), u"Line number 1"},
        {u"A=1\n\nDATE = x\n", eConfigFileAssignToPredefVar::ErrorId(), u"DATE: Line number 3"},
        {u"HOSTNAME=x\n", eConfigFileAssignToPredefVar::ErrorId(), u"HOSTNAME: Line number 1"},
        {u"\n\n\n\n\n\n\n\n\n\n\nX = $(DBDIR)/a\n", eConfigFileUseUndefVar::ErrorId(), u"DBDIR: Line number 12"},
        {u"X = $(A$(B))\n", eConfigFileUseUndefVar::ErrorId(), u"A$(B: Line number 1"},
        {u"X = a$(B\n", eConfigFileMissingRightParen::ErrorId(), u"a$(B: Line number 1"},
        {u"B = $(B)\n", eConfigFileUseUndefVar::ErrorId(), u"B: Line number 1"},
    };
    for (const auto& c : cases) {
        cConfigFile config;
        tOutcome outcome = Parse(c.text, config);
        EXPECT_EQ(outcome.error, c.error) << N(c.text);
        EXPECT_EQ(outcome.message, c.message) << N(c.text);
    }
}

// The text as written, converted in the locale: bytes that are no text of
// it name the first line that holds them, lines counted as the parse counts
// them (line feeds).
TEST(ConfigFile, ConvertingTheTextNamesTheLineOfAnInvalidCharacter)
{
    StartApp();
    KV_REQUIRE_LOCALE("en_US.UTF-8");
    const struct {
        const char* text;
        int line; // 0: converts
    } cases[] = {
        {"POLFILE = caf\xc3\xa9\n", 0},
        {"\xe9", 1},
        {"A=1\nB=2\nC=caf\xe9\nD=\xe9\n", 3},
        {"A=1\r\nB=\xff\r\n", 2},
        {"A=1\rB=2\rC=\xe9\r", 1},
        {"A=1\n\n\n# caf\xe9\n", 4},
    };
    for (const char* locale : {"C", "en_US.UTF-8"}) {
        cScopedLocale scoped(locale);
        for (const auto& c : cases) {
            // The accented letter is valid in UTF-8 but not in the C locale, so the case that
            // converts is left out there. The other cases must fail in both locales.
            if (c.line == 0 && std::string(locale) == "C")
                continue;
            SCOPED_TRACE(std::string(locale) + ": " + c.text);
            try {
                const TSTRING converted = cConfigFile::ConvertText(c.text);
                // Reached when the conversion succeeded, so a case that should have failed is
                // caught here.
                EXPECT_EQ(c.line, 0);
                EXPECT_EQ(converted, NarrowToWide(c.text));
            } catch (const eError& e) {
                EXPECT_EQ(e.GetErrorId(), eCharacterEncoding::ErrorId());
                EXPECT_EQ(N(e.GetMsg()), "Input contained an invalid character.\nLine number " + std::to_string(c.line));
            }
        }
    }
}

TEST(ConfigFile, AnEmptyValueWarnsAndCountsAsMissing)
{
    StartApp();
    cConfigFile config;
    cCapture err(eStream::Err);
    tOutcome outcome = Parse(u"DBFILE=d\nREPORTFILE=r\nSITEKEYFILE=s\nLOCALKEYFILE=l\n\nPOLFILE =\n", config);
    EXPECT_EQ(outcome.error, eConfigFileMissReqKey::ErrorId());
    EXPECT_EQ(outcome.message, u"POLFILE ");
    EXPECT_EQ(err.Text(), "### Warning: Configuration file assigns an empty value to a variable.\n"
                          "### POLFILE: Line number 6\n### Continuing...\n");
    // The variable was stored with an empty value, not left unset.
    EXPECT_EQ(Value(config, u"POLFILE"), u"");
}

TEST(ConfigFile, PredefinedVariables)
{
    StartApp();
    {
        // The block ends the fake system before the next one is installed, and before DATE is
        // checked against the real system.
        cFakeSystemBackend system;
        system.AnswerComputerName(u"checker");
        cConfigFile config;
        ASSERT_EQ(Parse(TSTRING(kRequired) + u"R = $(HOSTNAME)/x\n", config).error, 0u);
        EXPECT_EQ(Value(config, u"R"), u"checker/x");
        // HOSTNAME is resolved during substitution and is not stored among the variables that
        // Lookup finds.
        EXPECT_EQ(Value(config, u"HOSTNAME"), u"<unset>");
    }
    {
        cFakeSystemBackend system;
        system.Fail("GetComputerNameW", ERROR_ACCESS_DENIED, -1);
        cConfigFile config;
        ASSERT_EQ(Parse(TSTRING(kRequired) + u"R = $(HOSTNAME)\n", config).error, 0u);
        // A failing name query does not fail the parse; localhost takes its place.
        EXPECT_EQ(Value(config, u"R"), u"localhost");
    }
    // DATE: the run's start time in local time.
    cConfigFile config;
    ASSERT_EQ(Parse(TSTRING(kRequired) + u"R = db-$(DATE).dat\n", config).error, 0u);
    // The expected text comes from the same start time that DATE uses, so seconds passing during
    // the test make no difference. tm_year counts from 1900 and tm_mon from 0, hence the
    // corrections below.
    const std::tm* local = cTimeUtil::ToLocalTm(cAppInit::GetStartTime());
    char expected[64];
    std::snprintf(expected, sizeof expected, "db-%04d%02d%02d-%02d%02d%02d.dat", local->tm_year + 1900,
                  local->tm_mon + 1, local->tm_mday, local->tm_hour, local->tm_min, local->tm_sec);
    EXPECT_EQ(N(Value(config, u"R")), expected);
    // "db-" is 3 characters, the day 8, the dash 1, the time 6 and ".dat" 4, which makes 22.
    EXPECT_EQ(Value(config, u"R").size(), 22u);
}
