// kvprint over the files the real korvane wrote: a signed database of an
// NTFS tree and a registry key (korvane --init), and the reports of a check
// after the tree changed, unsigned and signed (korvane --check, -E).
#include "tests/kvprint/kvprinttest.h"

#include "app/kvutil.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifdef KV_PROGRAM_KORVANE

using namespace kvtest;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Each step feeds the next: --init writes the database that the first prints read, and both checks
// compare against it. The new file is therefore added only after the database exists, or it would
// be recorded as part of the tree and not reported. The ASSERTs stop the test where a later step
// would lack its input.
TEST(KvprintOverKorvane, DatabaseAndReportsKorvaneWrote)
{
    cTempDir site;
    cSampleTree tree;
    MakeRegistryKey(u"SOFTWARE\\KvprintKorvane");
    const std::string policy = "@@section NTFS\nC:" + tree.dir.Path()
                               + " -> $(IgnoreNone) -&access (rulename = tree, severity = 50);\n"
                                 "@@section NTREG\n\"HKEY_LOCAL_MACHINE\\\\SOFTWARE\\\\KvprintKorvane\" -> "
                                 "$(IgnoreNone) (rulename = registry, severity = 20);\n";
    cKVUtil::SavePolicyText(W(site.Join("pol.kvp")), policy, true, TestKey("site").PrivateKey());
    const std::string config = site.Join("kv.cfg");
    // ConfigText already has a POLFILE line; the test relies on the later one, naming the policy
    // saved above, taking effect.
    WriteConfig(config,
                ConfigText(site.Join("db.kvd"), site.Join("report.kvr"), TestKey("local").path,
                           TestKey("site").path)
                    + "POLFILE=" + site.Join("pol.kvp") + "\n",
                true);
    // Both programs see the registry the test wrote.
    cProgramOptions options;
    options.env = SandboxEnvironment(site.Path());
    options.env.insert(options.env.end(),
                       {"KORVANE_REGISTRY=" + AppTempDir() + "/registry", "LC_ALL=C.UTF-8", "TZ=UTC"});
    // Each run gets its own copy of the options, so the arguments of one run never reach the next.
    auto run = [&](const std::string& program, const std::vector<std::string>& args) {
        cProgramOptions o = options;
        o.args = args;
        return RunProgram(program, o);
    };
    // Only the korvane runs that sign are given the passphrase; kvprint reads the signed files
    // without it.
    const std::string pass = N(TestKey("local").passphrase);

    cProgramResult r = run(KV_PROGRAM_KORVANE, {"--init", "-c", config, "-P", pass});
    ASSERT_EQ(r.exitCode, 0) << r.Describe();
    r = run(KV_PROGRAM_KVPRINT, {"-m", "d", "-c", config});
    ASSERT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_EQ(r.err, "");
    EXPECT_THAT(r.out, StartsWith("Korvane(R) 2.2.1 Database\n\n"));
    EXPECT_THAT(r.out, HasSubstr("# Section: Windows NT File System\n"));
    EXPECT_THAT(r.out, HasSubstr("# Section: Windows NT Registry\n"));
    EXPECT_THAT(r.out, HasSubstr("Object name:  " + DriveName(tree.file) + "\n"));
    EXPECT_THAT(r.out, HasSubstr("Object name:  HKEY_LOCAL_MACHINE\\SOFTWARE\\KvprintKorvane|Text\n"));
    // With an object named, the output begins at that object, without the database heading checked
    // above.
    r = run(KV_PROGRAM_KVPRINT, {"-m", "d", "-c", config, DriveName(tree.subfile)});
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_THAT(r.out, StartsWith("Object name:  " + DriveName(tree.subfile) + "\n\n"));

    tree.dir.WriteFile("added.txt", "new\n");
    // Both rounds use the same configured report path, so each report is printed before the next
    // check runs.
    for (const bool sign : {false, true}) {
        std::vector<std::string> check = {"--check", "-n", "-c", config};
        if (sign)
            check.insert(check.end(), {"-E", "-P", pass});
        r = run(KV_PROGRAM_KORVANE, check);
        // Only the lowest bit must be set, since other changes may set further bits: 1 and 5 pass,
        // 0 and 4 stop the test.
        ASSERT_EQ(r.exitCode & 1, 1) << r.Describe();
        r = run(KV_PROGRAM_KVPRINT, {"-m", "r", "-c", config, "-t", "4"});
        ASSERT_EQ(r.exitCode, 0) << sign << r.Describe();
        EXPECT_EQ(r.err, "") << sign;
        // rfind from position 0 matches only at the very start. Comparing with !sign both demands
        // the note on the unsigned report and forbids it on the signed one.
        EXPECT_EQ(r.out.rfind("Note: Report is not encrypted.\n", 0) == 0, !sign) << sign;
        EXPECT_THAT(r.out, HasSubstr(DriveName(tree.dir.Join("added.txt")))) << sign;
        EXPECT_THAT(r.out, HasSubstr("Section: Windows NT Registry")) << sign;
        EXPECT_THAT(r.out, HasSubstr("*** End of report ***")) << sign;
    }
}

} // namespace

#endif
