// cmake --install into a prefix of the test's own: the programs in
// lib/korvane with links in bin, the sample texts beside them, the
// programs run through the links finding their configuration beside
// themselves, and the sample policy signed into place.
#include "tests/support/runprogram.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace kvtest;
namespace fs = std::filesystem;

namespace {

TEST(Install, PutsTheProgramsInLibKorvaneWithLinksInBin)
{
    cTempDir dir;
    const std::string prefix = dir.Join("prefix");
    const cProgramResult install =
        RunProgram(KV_CMAKE_COMMAND, {.args = {"--install", KV_BUILD_DIR, "--prefix", prefix}, .timeoutSeconds = 120});
    ASSERT_EQ(install.exitCode, 0) << install.Describe();

    for (const char* program : {"korvane", "kvadmin", "kvprint", "kvdigest", "kvlaunch"}) {
        const fs::path link = fs::path(prefix) / "bin" / program;
        ASSERT_TRUE(fs::is_symlink(link)) << link;
        EXPECT_EQ(fs::canonical(link), fs::canonical(fs::path(prefix) / "lib/korvane" / program));
    }
    for (const char* sample : {"kv.cfg.txt", "kv.pol.txt"})
        EXPECT_TRUE(fs::is_regular_file(fs::path(prefix) / "lib/korvane" / sample)) << sample;

    const cProgramResult version = RunProgram(prefix + "/bin/korvane", {.args = {"--version"}, .env = SandboxEnvironment(dir.Path())});
    EXPECT_EQ(version.exitCode, 0) << version.Describe();
    EXPECT_NE(version.out.find("Korvane"), std::string::npos) << version.Describe();
    EXPECT_EQ(version.err, "");

    // kvadmin, started through its link, writes kv.cfg beside the program
    // and reads it back from there; both without -c.
    const std::vector<std::string> env = SandboxEnvironment(dir.Path());
    const std::string kvadmin = prefix + "/bin/kvadmin";
    const std::string siteKey = dir.Join("site.key");
    const cProgramResult keys = RunProgram(kvadmin, {.args = {"-m", "G", "-S", siteKey, "-L", dir.Join("local.key"),
                                                              "-Q", "site words", "-P", "local words"},
                                                     .env = env});
    ASSERT_EQ(keys.exitCode, 0) << keys.Describe();
    const std::string text = dir.WriteFile("cfg.txt", "POLFILE = " + dir.Join("policy.kvp") + "\nDBFILE = db.kvd\n"
                                                          "REPORTFILE = report.kvr\nSITEKEYFILE = " + siteKey +
                                                          "\nLOCALKEYFILE = " + dir.Join("local.key") + "\n");
    const cProgramResult create =
        RunProgram(kvadmin, {.args = {"-m", "F", "-S", siteKey, "-Q", "site words", text}, .env = env});
    ASSERT_EQ(create.exitCode, 0) << create.Describe();
    EXPECT_TRUE(fs::is_regular_file(fs::path(prefix) / "lib/korvane/kv.cfg"));
    const cProgramResult print = RunProgram(kvadmin, {.args = {"-m", "f"}, .env = env});
    EXPECT_EQ(print.exitCode, 0) << print.Describe();
    EXPECT_NE(print.out.find("DBFILE = db.kvd"), std::string::npos) << print.Describe();

    // The sample policy watches the programs' directory as installed, and
    // signs into place as it stands.
    const std::string samplePolicy = prefix + "/lib/korvane/kv.pol.txt";
    EXPECT_NE(ReadFileBytes(samplePolicy).find("\"C:" + prefix + "/lib/korvane\""), std::string::npos);
    const cProgramResult policy = RunProgram(kvadmin, {.args = {"-m", "P", "-Q", "site words", samplePolicy}, .env = env});
    EXPECT_EQ(policy.exitCode, 0) << policy.Describe();
    EXPECT_EQ(policy.err, "");
    EXPECT_TRUE(fs::is_regular_file(dir.Join("policy.kvp")));
}

} // namespace
