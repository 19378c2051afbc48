// kvprint's report mode run as the real program over reports written as an
// integrity check writes them (NTFS and registry rules, signed and not): the
// report at every level, where the level comes from, the note on unsigned
// reports, and files that are no intact report.
#include "tests/kvprint/kvprinttest.h"

#include "app/fcodatabasefile.h"
#include "app/fcoreport.h"
#include "app/headerinfo.h"
#include "app/kvutil.h"
#include "app/textoutput.h"
#include "app/textreportviewer.h"
#include "crypto/keyfile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

using namespace kvtest;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

const std::string kNote = "Note: Report is not encrypted.\n";

class KvprintReportTest : public ::testing::Test {
protected:
    KvprintReportTest() : registryKey(NextKey()) { RecordedReport(tree, registryKey, report, header); }

    static cFCOName NextKey()
    {
        static int n = 0;
        const std::string number = std::to_string(++n);
        return MakeRegistryKey(u"SOFTWARE\\KvprintReport" + std::u16string(number.begin(), number.end()));
    }

    std::string Report(bool sign)
    {
        const std::string path = work.Join(sign ? "signed.kvr" : "plain.kvr");
        WriteReport(path, header, report, sign);
        return path;
    }
    std::string Config(const std::string& report, const std::string& extra = "")
    {
        const std::string path = work.Join("kv.cfg");
        WriteConfig(path,
                    ConfigText(work.Join("db.kvd"), report, TestKey("local").path, TestKey("site").path) + extra,
                    true);
        return path;
    }
    cProgramResult Print(const std::string& config, const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> args = {"-m", "r", "-c", config};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunKvprint(work.Path(), args);
    }
    // The report file as the text report viewer prints it at the level, in
    // the program's locale and time zone.
    std::string ViewerText(const std::string& path, int level)
    {
        cScopedTimeZone utc("UTC");
        cScopedLocale locale("C.UTF-8");
        cFCOReportHeader readHeader;
        cFCOReport readReport;
        bool wasSigned = false;
        cKVUtil::LoadReport(W(path), readHeader, readReport, TestKey("local").keyFile->GetPublicKey(), wasSigned);
        cStringTextOutput out;
        cTextReportViewer(readHeader, readReport).PrintReportToStream(out, level);
        return N(out.Text());
    }

    cTempDir work;
    cSampleTree tree;
    cFCOName registryKey;
    cFCOReport report;
    cFCOReportHeader header;
};

// Every level prints the text report viewer's report of that level on
// standard output, nothing on the error stream, and exits 0.
TEST_F(KvprintReportTest, EveryLevel)
{
    const std::string path = Report(true);
    const std::string config = Config(path);
    for (int level = 0; level <= 4; ++level) {
        cProgramResult r = Print(config, {"-t", std::to_string(level)});
        ASSERT_EQ(r.exitCode, 0) << level << r.Describe();
        EXPECT_EQ(r.err, "") << level;
        EXPECT_EQ(r.out, ViewerText(path, level)) << level;
        const bool summary = level == 2 || level == 4;
        const bool detail = level == 3 || level == 4;
        EXPECT_EQ(r.out.find("Object Summary:") != std::string::npos, summary) << level;
        EXPECT_EQ(r.out.find("Object Detail:") != std::string::npos, detail) << level;
        // Level 4 tables the added registry value in its own genre's form.
        EXPECT_EQ(r.out.find("REG_SZ") != std::string::npos, level == 4) << level;
        if (level >= 2) {
            EXPECT_THAT(r.out, HasSubstr("Rule Summary:")) << level;
            EXPECT_THAT(r.out, HasSubstr("*** End of report ***")) << level;
            EXPECT_THAT(r.out, HasSubstr("Section: Windows NT Registry")) << level;
        }
    }
    // Level 0: the one-line summary (created 2001-09-09 01:48:20 UTC; five
    // objects: two added, one removed, two changed; the highest severity of
    // the two rules is 66).
    EXPECT_EQ(Print(config, {"-t", "0"}).out, "KVReport host1 20010909014820 V:5 S:66 A:2 R:1 C:2\n");
    // Level 1: a line per object.
    std::vector<std::string> kinds;
    std::istringstream lines(Print(config, {"--report-level", "1"}).out);
    for (std::string line; std::getline(lines, line);)
        kinds.push_back(line.substr(0, line.find('\t')));
    EXPECT_EQ(kinds, (std::vector<std::string>{"Added:", "Removed:", "Modified:", "Added:", "Modified:"}));
}

// The level: 3 without REPORTLEVEL or -t; REPORTLEVEL from the
// configuration; -t over both.
TEST_F(KvprintReportTest, WhereTheLevelComesFrom)
{
    const std::string path = Report(true);
    EXPECT_EQ(Print(Config(path)).out, ViewerText(path, 3));
    EXPECT_EQ(Print(Config(path, "REPORTLEVEL=4\n")).out, ViewerText(path, 4));
    EXPECT_EQ(Print(Config(path, "REPORTLEVEL=4\n"), {"-t", "2"}).out, ViewerText(path, 2));
    // The report named on the command line replaces the configuration's.
    EXPECT_EQ(Print(Config(work.Join("none.kvr")), {"-r", path, "-t", "1"}).out, ViewerText(path, 1));
}

// An unsigned report is printed after a note at normal verbosity, without
// it when silent; a signed one never has the note.
TEST_F(KvprintReportTest, UnsignedReportNote)
{
    const std::string plain = Report(false);
    cProgramResult r = Print(Config(plain));
    ASSERT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_EQ(r.out, kNote + ViewerText(plain, 3));
    EXPECT_EQ(r.err, "");

    r = Print(Config(plain), {"-s"});
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_EQ(r.out, ViewerText(plain, 3));

    r = Print(Config(Report(true)), {"-v"});
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_THAT(r.out, Not(HasSubstr("Note:")));
}

// A file that is no report of this system, or not intact, is refused with
// the system's text and exit code 1, and no report is printed.
TEST_F(KvprintReportTest, DamagedAndForeignReports)
{
    const std::string bytes = ReadFileBytes(Report(true));
    std::string flipped = bytes;
    flipped[flipped.size() - 20] ^= 0x01;
    WriteDatabase(work.Join("database.kvd"), *RecordedDatabase(tree, registryKey), true);
    struct {
        std::string path;
        std::string err;
    } cases[] = {
        {work.Join("missing.kvr"), "### Error: File could not be opened.\n### Filename: " + work.Join("missing.kvr")},
        {work.Join("database.kvd"), "### Error: Invalid input stream format.\n"},
        {work.WriteFile("flipped.kvr", flipped),
         "### Error: File could not be decrypted.\n### Filename: " + work.Join("flipped.kvr")},
        {work.WriteFile("cut.kvr", bytes.substr(0, 200)),
         "### Error: File could not be decrypted.\n### Filename: " + work.Join("cut.kvr")},
    };
    for (const auto& c : cases) {
        cProgramResult r = Print(Config(c.path));
        EXPECT_EQ(r.exitCode, 1) << c.path << r.Describe();
        EXPECT_EQ(r.out, "") << c.path;
        EXPECT_THAT(Unwrapped(r.err), StartsWith(Unwrapped(c.err))) << c.path;
        EXPECT_THAT(r.err, ::testing::EndsWith("### Exiting...\n")) << c.path;
    }
    cProgramResult r = Print(Config(work.Join("database.kvd")));
    EXPECT_THAT(r.err, HasSubstr("### Report file could not be read.\n"));
}

} // namespace
