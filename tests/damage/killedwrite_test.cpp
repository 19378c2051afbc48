// Writes killed half-way: the programs that replace a file of the site run
// under strace, which kills them with SIGKILL as they enter the nth call of
// one of the system calls they write with, for n over every call (or a
// spread of them) the run makes. After each kill the file is the previous
// one, whole, or the new one, whole: it reads and verifies. Each run meets
// what the kills before it left behind, and a last run over all of it
// succeeds.
#include "tests/damage/damagesite.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <iostream>

namespace kvtest {
namespace {

// The calls a file is written and replaced with. (Writes to the standard
// streams fall between them and add no other state of the files.)
const char* const kCalls[] = {"pwrite64", "fsync", "fdatasync", "rename", "unlink", "ftruncate"};

// Every call when there are few; else the first and last ten and a spread
// between.
std::vector<int> KillPoints(int count)
{
    std::vector<int> points;
    const int step = count <= 30 ? 1 : count / 10;
    for (int n = 1; n <= count; ++n)
        if (n <= 10 || n > count - 10 || n % step == 0)
            points.push_back(n);
    return points;
}

struct cKilledWrite {
    eProgram program;
    std::vector<std::string> args;
    // Puts the files the run replaces back as they are before it; whatever
    // else a killed run left in the site's directory stays.
    std::function<void(cDamageSite&)> lay;
    // The files the run replaces, and for each the reader that must accept
    // it (in process).
    std::vector<std::pair<eSiteFile, std::vector<std::string>>> files;
    std::vector<eProgram> readers;
};

// Empty when every file the run replaces is whole (it reads and verifies);
// else what is wrong. Counts whether each is the previous or a new one.
std::string CheckWhole(cDamageSite& site, const cKilledWrite& w, const std::vector<std::string>& before, int& kept,
                       int& replaced)
{
    for (size_t i = 0; i < w.files.size(); ++i) {
        const eSiteFile file = w.files[i].first;
        if (!std::filesystem::exists(site.Path(file)))
            return std::string("the ") + KindName(file) + " file is gone";
        const cEntryResult r = site.Run(w.readers[i], w.files[i].second);
        if (r.exitCode != 0)
            return std::string("the ") + KindName(file) + " file does not read:\n" + r.Describe();
        (site.Bytes(file) == before[i] ? kept : replaced)++;
    }
    return "";
}

void SweepKills(const std::string& name, const cKilledWrite& w)
{
    if (!HaveStrace())
        GTEST_SKIP() << "strace is not installed here, or may not trace a program";
    cDamageSite& site = SharedSite();
    site.LayWritten();
    w.lay(site);
    std::vector<std::string> before;
    for (const auto& file : w.files)
        before.push_back(site.Bytes(file.first));
    const std::map<std::string, int> counts =
        site.CountCalls(w.program, w.args, std::vector<std::string>(std::begin(kCalls), std::end(kCalls)));
    int kills = 0, kept = 0, replaced = 0, mixed = 0, failures = 0;
    for (const auto& [call, count] : counts) {
        for (int n : KillPoints(count)) {
            if (failures >= 5)
                break;
            w.lay(site);
            const cProgramResult r = site.RunTraced(w.program, w.args, call, n);
            const std::string where = name + " killed at " + call + " call " + std::to_string(n) + "\n";
            if (r.signal != SIGKILL && r.exitCode != 128 + SIGKILL) {
                ADD_FAILURE() << where << "was not killed\n" << r.Describe();
                ++failures;
                continue;
            }
            ++kills;
            const int keptBefore = kept, replacedBefore = replaced;
            const std::string problem = CheckWhole(site, w, before, kept, replaced);
            if (kept > keptBefore && replaced > replacedBefore)
                ++mixed;
            if (!problem.empty()) {
                ADD_FAILURE() << where << problem;
                ++failures;
            }
        }
    }
    // A later run over what the kills left behind.
    const std::vector<std::string> leftOver = site.LeftOver();
    w.lay(site);
    const cProgramResult again = site.RunTraced(w.program, w.args);
    EXPECT_EQ(again.exitCode, 0) << name << ": a later run failed\n" << again.Describe();
    int k = 0, rep = 0;
    const std::string after = CheckWhole(site, w, before, k, rep);
    EXPECT_TRUE(after.empty() && rep == static_cast<int>(w.files.size()))
        << name << ": a later run did not replace the files whole: " << after;
    EXPECT_GT(kills, 0);
    std::cout << "[ killed   ] " << name << ": " << kills << " kills (";
    for (const auto& [call, count] : counts)
        std::cout << call << " " << count << " ";
    std::cout << "calls a run); " << kept << " files left as they were, " << replaced << " replaced whole, " << mixed
              << " kills between the files; " << leftOver.size() << " names left over";
    for (const std::string& left : leftOver)
        std::cout << (left == *leftOver.begin() ? " (" : ", ") << left;
    std::cout << (leftOver.empty() ? "" : ")") << "\n";
    site.LayWritten();
}

const std::vector<std::string> kPrintDb = {"-m", "d", "-c", "{cfg}"};
const std::vector<std::string> kPrintReport = {"-m", "r", "-c", "{cfg}"};
const std::vector<std::string> kPrintPolicy = {"-m", "p", "-c", "{cfg}"};

TEST(KilledWrites, InitLeavesTheOldDatabaseOrTheNewOne)
{
    SweepKills("korvane --init",
               {eProgram::Korvane,
                {"-m", "i", "-c", "{cfg}", "-P", kLocalPass},
                [](cDamageSite& site) { site.Put(eSiteFile::Database, site.Written(eSiteFile::Database, true)); },
                {{eSiteFile::Database, kPrintDb}},
                {eProgram::Kvprint}});
}

TEST(KilledWrites, UpdateLeavesTheOldDatabaseOrTheNewOne)
{
    SweepKills("korvane --update",
               {eProgram::Korvane,
                {"-m", "u", "-c", "{cfg}", "-a", "-P", kLocalPass},
                [](cDamageSite& site) {
                    for (eSiteFile file : {eSiteFile::Database, eSiteFile::Report})
                        site.Put(file, site.Written(file, true));
                },
                {{eSiteFile::Database, kPrintDb}},
                {eProgram::Kvprint}});
}

// The policy and the database it replaces are each the previous or the new
// one, whole; a kill between the two renames leaves one of each.
TEST(KilledWrites, PolicyUpdateLeavesEachFileOldOrNew)
{
    SweepKills("korvane --update-policy",
               {eProgram::Korvane,
                {"-m", "p", "-c", "{cfg}", "-Z", "low", "-P", kLocalPass, "-Q", kSitePass, "{newpoltext}"},
                [](cDamageSite& site) {
                    for (eSiteFile file : {eSiteFile::Database, eSiteFile::Policy})
                        site.Put(file, site.Written(file, true));
                },
                {{eSiteFile::Database, kPrintDb}, {eSiteFile::Policy, kPrintPolicy}},
                {eProgram::Kvprint, eProgram::Kvadmin}});
}

TEST(KilledWrites, EncryptLeavesEachFileUnsignedOrSigned)
{
    SweepKills("kvadmin --encrypt",
               {eProgram::Kvadmin,
                {"-m", "E", "-c", "{cfg}", "-P", kLocalPass, "-Q", kSitePass, "{db}", "{report}", "{pol}"},
                [](cDamageSite& site) {
                    for (eSiteFile file : {eSiteFile::Database, eSiteFile::Report, eSiteFile::Policy})
                        site.Put(file, site.Written(file, false));
                },
                {{eSiteFile::Database, kPrintDb}, {eSiteFile::Report, kPrintReport}, {eSiteFile::Policy, kPrintPolicy}},
                {eProgram::Kvprint, eProgram::Kvprint, eProgram::Kvadmin}});
}

} // namespace
} // namespace kvtest
