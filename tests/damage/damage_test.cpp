// Every file a site holds, damaged: a byte flipped in each region and cuts
// at many lengths, read by each program that reads it. A run either comes
// out as over the file as written (the damage touched nothing it depends
// on), or ends with the program's failure code and the system's error
// text, leaving nothing behind. Only an unsigned file may read as another
// whole file; a signed file or a key file never does.
#include "tests/damage/damagesite.h"

#include <gtest/gtest.h>

#include <iostream>
#include <map>

namespace kvtest {
namespace {

// A mode that reads a file of the site. A mode that examines a file reports
// on it instead, and may end with 0 for a damaged file.
struct cReader {
    std::string name;
    eProgram program;
    std::vector<std::string> args;
    bool examines = false;
};

const cReader kCheck{"korvane --check", eProgram::Korvane, {"-m", "c", "-c", "{cfg}"}};
const cReader kPrintConfig{"kvadmin --print-cfgfile", eProgram::Kvadmin, {"-m", "f", "-c", "{cfg}"}};
const cReader kPrintPolicy{"kvadmin --print-polfile", eProgram::Kvadmin, {"-m", "p", "-c", "{cfg}"}};
const cReader kPrintDb{"kvprint --print-dbfile", eProgram::Kvprint, {"-m", "d", "-c", "{cfg}"}};
const cReader kPrintReport{"kvprint --print-report", eProgram::Kvprint, {"-m", "r", "-c", "{cfg}"}};
// The modes that unseal a private key: a signed report and a policy
// replaced.
const cReader kCheckSigned{"korvane --check -E", eProgram::Korvane, {"-m", "c", "-c", "{cfg}", "-E", "-P", kLocalPass}};
const cReader kReplacePolicy{"kvadmin --create-polfile", eProgram::Kvadmin, {"-m", "P", "-c", "{cfg}", "-Q", kSitePass, "{poltext}"}};
// The mode that takes a report in: the database updated from it.
const cReader kUpdate{"korvane --update", eProgram::Korvane, {"-m", "u", "-c", "{cfg}", "-a", "-P", kLocalPass}};
cReader Examine(const std::string& what)
{
    return {"kvadmin --examine", eProgram::Kvadmin, {"-m", "e", "-c", "{cfg}", what}, true};
}

bool SameRun(const cEntryResult& a, const cEntryResult& b)
{
    return a.exitCode == b.exitCode && a.out == b.out && a.err == b.err;
}

// The system's own error text: a registered message in the reporter's form,
// never an internal error.
bool SystemError(const std::string& err)
{
    return err.find("### Error: ") != std::string::npos && err.find("Internal error") == std::string::npos
           && err.find("nternal Error") == std::string::npos;
}

struct cTally {
    int same = 0, refused = 0, readAsOther = 0;
    std::vector<std::string> otherExamples;
};

void Sweep(eSiteFile kind, bool sign, const std::vector<cReader>& readers, size_t window)
{
    cDamageSite& site = SharedSite();
    const std::string& written = site.Written(kind, sign);
    const std::string form = std::string(KindName(kind)) + (HasUnsignedForm(kind) ? (sign ? ", signed" : ", unsigned") : "");
    std::vector<cEntryResult> baselines;
    for (const cReader& reader : readers) {
        site.Lay(kind, written);
        baselines.push_back(site.Run(reader.program, reader.args));
        const int expected = reader.program == eProgram::Korvane && reader.args[1] == "c" ? 7 : 0;
        ASSERT_EQ(baselines.back().exitCode, expected) << reader.name << " over the " << form << " file as written\n"
                                                       << baselines.back().Describe();
    }
    std::map<std::string, cTally> tallies;
    int failures = 0;
    for (const cDamage& damage : DamageOf(written, window)) {
        for (size_t i = 0; i < readers.size() && failures < 10; ++i) {
            const cReader& reader = readers[i];
            site.Lay(kind, damage.bytes);
            const cEntryResult r = site.Run(reader.program, reader.args);
            const std::vector<std::string> left = site.LeftOver();
            cTally& tally = tallies[reader.name];
            const std::string where = reader.name + " over the " + form + " file, " + damage.what + "\n";
            const bool readAsOther = !sign && HasUnsignedForm(kind);
            if (!left.empty() && !readAsOther) {
                ADD_FAILURE() << where << "left " << left.front() << " in the site's directory\n" << r.Describe();
                ++failures;
            } else if (SameRun(r, baselines[i]) && left.empty()) {
                ++tally.same;
            } else if (r.exitCode == FailureCode(reader.program) && SystemError(r.err) && left.empty()) {
                ++tally.refused;
            } else if (reader.examines && (r.exitCode == 0 || r.exitCode == 1)
                       && r.err.find("Internal error") == std::string::npos
                       && (r.exitCode == 0 || r.err.find("### Warning: ") != std::string::npos)) {
                ++tally.refused; // examined and reported on
            } else if (readAsOther && r.err.find("Internal error") == std::string::npos) {
                // Another whole file, which may name other files to write.
                ++tally.readAsOther;
                if (tally.otherExamples.size() < 3)
                    tally.otherExamples.push_back(damage.what);
            } else {
                ADD_FAILURE() << where << "a damaged file read as valid, or failed without the system's text\n"
                              << r.Describe();
                ++failures;
            }
        }
    }
    for (const auto& [name, tally] : tallies) {
        std::cout << "[ damage   ] " << form << " / " << name << ": " << tally.same << " unchanged, " << tally.refused
                  << " refused, " << tally.readAsOther << " read as another file";
        for (const std::string& example : tally.otherExamples)
            std::cout << (&example == &tally.otherExamples.front() ? " (" : ", ") << example;
        std::cout << (tally.otherExamples.empty() ? "" : ")") << "\n";
    }
}

struct cSweepCase {
    eSiteFile kind;
    bool sign;
    std::vector<cReader> readers;
    size_t window;
    friend void PrintTo(const cSweepCase& c, std::ostream* os) { *os << KindName(c.kind) << (c.sign ? " signed" : " unsigned"); }
};

class DamageSweep : public testing::TestWithParam<cSweepCase> {};

TEST_P(DamageSweep, EveryReaderRefusesOrReadsTheWholeFile)
{
    const cSweepCase& c = GetParam();
    Sweep(c.kind, c.sign, c.readers, c.window);
}

std::string CaseName(const testing::TestParamInfo<cSweepCase>& info)
{
    std::string name = KindName(info.param.kind);
    for (char& ch : name)
        if (ch == ' ')
            ch = '_';
    return name + (HasUnsignedForm(info.param.kind) ? (info.param.sign ? "_signed" : "_unsigned") : "");
}

INSTANTIATE_TEST_SUITE_P(
    Files, DamageSweep,
    testing::Values(cSweepCase{eSiteFile::Config, true, {kCheck, kPrintConfig, Examine("{cfg}")}, 32},
                    cSweepCase{eSiteFile::Config, false, {kCheck, kPrintConfig, Examine("{cfg}")}, 32},
                    cSweepCase{eSiteFile::Policy, true, {kCheck, kPrintPolicy, Examine("{pol}")}, 32},
                    cSweepCase{eSiteFile::Policy, false, {kCheck, kPrintPolicy, Examine("{pol}")}, 32},
                    cSweepCase{eSiteFile::Database, true, {kCheck, kPrintDb, Examine("{db}")}, 32},
                    cSweepCase{eSiteFile::Database, false, {kCheck, kPrintDb, Examine("{db}")}, 48},
                    cSweepCase{eSiteFile::Report, true, {kPrintReport, kUpdate, Examine("{report}")}, 32},
                    cSweepCase{eSiteFile::Report, false, {kPrintReport, kUpdate, Examine("{report}")}, 32},
                    cSweepCase{eSiteFile::SiteKey, true, {kPrintPolicy, kReplacePolicy}, 8},
                    cSweepCase{eSiteFile::LocalKey, true, {kPrintDb, kCheckSigned}, 8}),
    CaseName);

} // namespace
} // namespace kvtest

namespace kvtest {
namespace {

// The programs as processes over a few damaged files of each kind: the
// failure code and the system's text, never a signal.
TEST(DamagedFiles, TheProgramsAsProcessesRefuseThem)
{
    cDamageSite& site = SharedSite();
    const struct {
        eSiteFile kind;
        cReader reader;
    } cases[] = {
        {eSiteFile::Config, kCheck},          {eSiteFile::Policy, kCheck},       {eSiteFile::Database, kCheck},
        {eSiteFile::Database, kPrintDb},      {eSiteFile::Report, kPrintReport}, {eSiteFile::SiteKey, kReplacePolicy},
        {eSiteFile::LocalKey, kCheckSigned},
    };
    for (const auto& c : cases) {
        const std::string& written = site.Written(c.kind, true);
        std::string flipped = written;
        flipped[written.size() / 2] = static_cast<char>(flipped[written.size() / 2] ^ 0x10);
        for (const std::string& bytes : {flipped, written.substr(0, written.size() / 2)}) {
            site.Lay(c.kind, bytes);
            const cProgramResult r = site.RunProcess(c.reader.program, c.reader.args);
            const std::string where = c.reader.name + " over a damaged " + KindName(c.kind) + " file\n";
            EXPECT_EQ(r.signal, 0) << where << r.Describe();
            EXPECT_EQ(r.exitCode, FailureCode(c.reader.program)) << where << r.Describe();
            EXPECT_TRUE(SystemError(r.err)) << where << r.Describe();
            EXPECT_TRUE(site.LeftOver().empty()) << where;
        }
    }
    site.LayWritten();
}

} // namespace
} // namespace kvtest
