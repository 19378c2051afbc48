// korvane as a user runs it: its entry's texts and exit codes, and the
// database init and the integrity check over a real directory tree, each
// run a real process whose exit code, standard output and standard error
// are checked apart.
#include "tests/korvane/korvanetest.h"

#include "core/kvlocale.h"
#include "fco/genreswitcher.h"
#include "ntfs/ntfspropset.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace kvtest;

namespace {

// Printed alone by --version, and after the program's line when no mode is given.
const std::string kBanner = "Korvane(R) 2.2.1.106 for Windows NT 4.0\n\n"
                            "Copyright (C) 1998-2000 The Korvane developers.  All rights reserved.\n";
// Main string 0 ends in a line end, and the entry writes it as a line.
const std::string kProgramLine = "korvane: File integrity assessment application.\n\n";

cProgramResult Korvane(const std::vector<std::string>& args, const std::string& sandbox)
{
    // Runs without a site, so no configuration file is named; the sandbox only supplies the
    // environment.
    return RunProgram(KV_PROGRAM_KORVANE, {.args = args, .env = SandboxEnvironment(sandbox)});
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    // The stream lives for this statement only, so the file is complete and closed before a
    // program is started on it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

} // namespace

TEST(KorvaneEntry, TextsAndExitCodes)
{
    cTempDir sandbox;
    // No mode at all prints the banner and the hint on standard output, while a wrong mode word
    // goes to standard error without a banner. Mode words are case-sensitive, and the mode must
    // come first: -v before --init is itself taken for an unknown mode. Of these cases only
    // --version exits with 0.
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string out, err;
    } cases[] = {
        {{}, 8, kProgramLine + kBanner + "Use --help to get help.\n", ""},
        {{"-m"}, 8, kProgramLine + kBanner + "No mode specified.\nUse --help to get help.\n", ""},
        {{"-m", "x"}, 8, "", "Unknown mode specified: x\nUse --help to get help.\n"},
        {{"--Check"}, 8, "", "Unknown mode specified: --Check\nUse --help to get help.\n"},
        {{"-v", "--init"}, 8, "", "Unknown mode specified: -v\nUse --help to get help.\n"},
        {{"--version"}, 0, kBanner, ""},
        {{"--init", "-e", "-P", "x"}, 8, "",
         "### Error: Specified command line switches are mutually exclusive.\n### -e, -P\n### Exiting...\nUse --help to get help.\n"},
    };
    for (const auto& c : cases) {
        const cProgramResult r = Korvane(c.args, sandbox.Path());
        EXPECT_EQ(r.exitCode, c.exitCode) << r.Describe();
        EXPECT_EQ(r.out, c.out) << r.Describe();
        EXPECT_EQ(r.err, c.err) << r.Describe();
    }
}


namespace {

// A site and a tree of its own: two rules over the tree, the second (of
// higher severity) over its directory "hi", which is a stop point of the
// first.
//   tree/keep.txt change.txt gone.txt sub/inner.txt hi/h.txt
class PlainTree : public testing::Test {
protected:
    // The tree is complete before the policy names it. No database is made here, so each test
    // decides which state of the tree becomes its baseline by calling Init or running --init
    // itself.
    PlainTree()
    {
        MakeTree(tree);
        mkdir(tree.Join("hi").c_str(), 0755);
        WriteFile(tree.Join("hi/h.txt"), "h\n");
        // The access time is left out because hashing a file reads it and can move that time.
        site.WritePolicy(Policy("$(IgnoreNone) -&access"));
    }

    std::string Policy(const std::string& mask) const
    {
        // Both rules get the same mask, so a test can change the policy's content without touching
        // its rules or start points. For a tree at /tmp/t the first line is "C:/tmp/t -> mask
        // (rulename = tree, severity = 50);" and the second starts at C:/tmp/t/hi.
        return "@@section NTFS\n" + Root() + " -> " + mask + " (rulename = tree, severity = 50);\n" + Root()
               + "/hi -> " + mask + " (rulename = high, severity = 100);\n";
    }
    // The tree in policy form and in display form.
    std::string Root() const { return "C:" + tree.Path(); }
    std::string Shown(const std::string& name = "") const
    {
        // An empty name stands for the tree's own directory. The drive form of /tmp/t/hi is
        // C:\tmp\t\hi.
        return cSite::DriveForm(name.empty() ? tree.Path() : tree.Join(name));
    }

    // new.txt added, gone.txt removed, change.txt changed.
    void ChangeTree() const { kvtest::ChangeTree(tree); }

    void Init() const
    {
        // With -e the database is written without encryption and needs no passphrase. The price is
        // the warning in kUnsignedDb, which each later check prints on standard error.
        const cProgramResult r = site.Run({"--init", "-e"});
        ASSERT_EQ(r.exitCode, 0) << r.Describe();
    }

    std::string Parsing() const { return "Parsing policy file: " + site.Policy() + "\n"; }
    std::string Wrote(const std::string& what, const std::string& path) const
    {
        return "Wrote " + what + " file: " + path + "\n";
    }
    // What a check prints on standard output with -n, around the lines
    // the narrowing adds.
    std::string CheckOutput(const std::string& narrowing = "") const
    {
        // The narrowing lines belong after the section's heading. The line that -x prints comes
        // before that heading, so the cases using -x build their output by hand.
        return Parsing() + "*** Processing Windows NT File System ***\n" + narrowing
               + "Performing integrity check...\n" + Wrote("report", site.Report()) + "Integrity check complete.\n";
    }

    cReportSummary ReadSummary() const
    {
        cFCOReportHeader header;
        cFCOReport report;
        // The report file is replaced by each check that completes, so this describes the last
        // such run.
        site.ReadReport(header, report);
        return Summarize(report, cGenreSwitcher::GENRE_NTFS);
    }

    cSite site;
    cTempDir tree;
    const std::string kUnsignedDb = "### Warning: Database is not encrypted.\n";
};

} // namespace

TEST_F(PlainTree, InitThenCheckWithoutChange)
{
    cProgramResult r = site.Run({"--init", "-e"});
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_EQ(r.out, Parsing() + "Generating the database...\n*** Processing Windows NT File System ***\n"
                         + Wrote("database", site.Database()) + "The database was successfully generated.\n");
    // The init itself gives no warning about the missing encryption; only the check that reads the
    // database does.
    EXPECT_EQ(r.err, "");

    r = site.Run({"--check", "-n"});
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_EQ(r.out, CheckOutput());
    EXPECT_EQ(r.err, kUnsignedDb);

    cFCOReportHeader header;
    cFCOReport report;
    site.ReadReport(header, report);
    // Each word of the command line is followed by a blank, the last one too. The -c and its file
    // come from site.Run, which puts them right after the mode.
    EXPECT_EQ(N(header.GetCommandLineParams()), std::string(KV_PROGRAM_KORVANE) + " --check -c " + site.Config() + " -n ");
    EXPECT_EQ(N(header.GetDBFilename()), site.Database());
    const cReportSummary summary = Summarize(report, cGenreSwitcher::GENRE_NTFS);
    EXPECT_TRUE(summary.added.empty() && summary.removed.empty() && summary.changed.empty());
    EXPECT_EQ(summary.errors, 0);
    cReportGenreIter genre(report);
    // The iterator must stand on the section before its header can be read, so a failure ends the
    // test.
    ASSERT_TRUE(genre.SeekToGenre(cGenreSwitcher::GENRE_NTFS));
    // The tree, its four objects outside "hi", and "hi" with its file.
    EXPECT_EQ(genre.GetGenreHeader()->GetObjectsScanned(), 8);
}

TEST_F(PlainTree, AddedRemovedAndChangedObjects)
{
    Init();
    WriteFile(tree.Join("change.txt"), "after, and longer\n");
    WriteFile(tree.Join("new.txt"), "new\n");
    cProgramResult r = site.Run({"--check", "-n"});
    // Added (1) and changed (4) objects make 5; nothing has been removed yet.
    EXPECT_EQ(r.exitCode, 5) << r.Describe();
    EXPECT_EQ(r.out, CheckOutput());

    unlink(tree.Join("gone.txt").c_str());
    r = site.Run({"--check", "-n"});
    // A check leaves the database as it was, so the differences of the first check are found again
    // and the removal adds 2: 1 + 2 + 4 = 7.
    EXPECT_EQ(r.exitCode, 7) << r.Describe();
    EXPECT_EQ(r.out, CheckOutput());
    EXPECT_EQ(r.err, kUnsignedDb);
    const cReportSummary summary = ReadSummary();
    EXPECT_EQ(summary.added, std::set<std::string>{Shown("new.txt")});
    EXPECT_EQ(summary.removed, std::set<std::string>{Shown("gone.txt")});
    EXPECT_TRUE(summary.changed.count(Shown("change.txt")));
    EXPECT_FALSE(summary.changed.count(Shown("keep.txt")));
    // The new text differs from the old one in length as well as in content, so the size has to
    // change along with each of the hashes.
    const std::set<int> contents{cNTFSPropSet::PROP_SIZE, cNTFSPropSet::PROP_SHA, cNTFSPropSet::PROP_HAVAL,
                                 cNTFSPropSet::PROP_MD5, cNTFSPropSet::PROP_CRC32};
    for (int prop : contents)
        EXPECT_TRUE(summary.changedProps.at(Shown("change.txt")).count(prop)) << prop;
}

TEST_F(PlainTree, NarrowingTheCheck)
{
    Init();
    ChangeTree();
    const std::string changed = Root() + "/change.txt";
    // "Ignoring properties: " ends in a blank and its format adds one.
    const struct {
        // Rule names are case-sensitive: Tree matches no rule, and the check still completes with
        // 0. In a property list with section prefixes only the NTFS part is applied, so FS:size
        // does not appear in the output. Objects named as arguments are checked by themselves, and
        // a rule name given with them is ignored with a warning.
        std::vector<std::string> args;
        // Ignoring the size, the hashes and the write time makes change.txt equal again, so the 4
        // drops out of 7 and leaves 3. Naming change.txt and keep.txt gives 4, because the added
        // and removed files are not looked at.
        int exitCode;
        std::string out; // empty: no standard output
        // How much was printed tells when an argument is refused. The level 1000001 and
        // conflicting or incomplete switches stop the run before any output or database warning.
        // An unknown section is found after the policy is announced, and an unknown property or
        // severity name only once the section is being processed.
        std::string err;
    } cases[] = {
        {{"-l", "high"}, 0, CheckOutput("Checking rules at or above severity level: 100\n"), kUnsignedDb},
        {{"-l", "60"}, 0, CheckOutput("Checking rules at or above severity level: 60\n"), kUnsignedDb},
        {{"-l", "50"}, 7, CheckOutput("Checking rules at or above severity level: 50\n"), kUnsignedDb},
        {{"-R", "tree"}, 7, CheckOutput("Checking rules named: tree\n"), kUnsignedDb},
        {{"-R", "Tree"}, 0,
         Parsing() + "*** Processing Windows NT File System ***\nChecking rules named: Tree\n"
             + "No rules to check for section Windows NT File System.\n" + Wrote("report", site.Report())
             + "Integrity check complete.\n",
         kUnsignedDb},
        {{"-i", "size,sha,md5,crc32,haval,write"}, 3,
         CheckOutput("Ignoring properties:  size, sha, md5, crc32, haval, write\n"), kUnsignedDb},
        {{"-i", "FS:size,NTFS:size,sha,md5,crc32,haval,write"}, 3,
         CheckOutput("Ignoring properties:  size, sha, md5, crc32, haval, write\n"), kUnsignedDb},
        {{"-x", "ntfs"}, 7,
         Parsing() + "Checking section NTFS only.\n*** Processing Windows NT File System ***\n"
             + "Performing integrity check...\n" + Wrote("report", site.Report()) + "Integrity check complete.\n",
         kUnsignedDb},
        {{"-x", "FS"}, 8, Parsing(),
         kUnsignedDb + "### Error: Inappropriate section specified on the command line.\n### FS\n### Exiting...\n"},
        {{"-x", "none"}, 8, Parsing(),
         kUnsignedDb + "### Error: Invalid section specified on the command line.\n### none\n### Exiting...\n"},
        {{"-i", "size,bogus"}, 8, Parsing() + "*** Processing Windows NT File System ***\n",
         kUnsignedDb + "### Error: Invalid property mask specified on command line:\n### size,bogus\n"
                       "### Exiting...\n"},
        {{"-l", "1000001"}, 8, "",
         "### Error: Invalid severity level specified on the command line.\n### 1000001\n### Exiting...\n"},
        {{"-l", "severe"}, 8, Parsing() + "*** Processing Windows NT File System ***\n",
         kUnsignedDb + "### Error: Unknown severity name (valid values are [low, medium, high]).\n### severe\n"
                       "### Exiting...\n"},
        {{changed, Root() + "/keep.txt"}, 4,
         "Integrity checking objects specified on command line...\n" + Wrote("report", site.Report())
             + "Integrity check complete.\n",
         kUnsignedDb},
        {{"-R", "tree", changed}, 4,
         "Integrity checking objects specified on command line...\n"
         "Warning: Rule name specified on command line will be ignored.\n"
             + Wrote("report", site.Report()) + "Integrity check complete.\n",
         kUnsignedDb},
        {{"-t", "2"}, 8, "",
         "### Error: Command line parameter missing.\n### The switch -t requires -M.\n### Exiting...\nUse --help to get help.\n"},
        {{"-l", "50", "-R", "tree"}, 8, "",
         "### Error: Specified command line switches are mutually exclusive.\n### -l, -R\n### Exiting...\n"
         "Use --help to get help.\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"--check", "-n"};
        // The case's own arguments come last, where object names are expected. The -n keeps the
        // report itself off standard output.
        args.insert(args.end(), c.args.begin(), c.args.end());
        const cProgramResult r = site.Run(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.Describe();
        EXPECT_EQ(r.out, c.out) << r.Describe();
        EXPECT_EQ(r.err, c.err) << r.Describe();
    }
}

TEST_F(PlainTree, PolicyThatIsNotTheDatabases)
{
    Init();
    // Only the mask differs and the tree is untouched, so the error cannot come from a changed
    // file.
    site.WritePolicy(Policy("$(IgnoreNone) -&access -&md5"));
    const cProgramResult r = site.Run({"--check", "-n"});
    EXPECT_EQ(r.exitCode, 8) << r.Describe();
    // The run stops before the section's heading, so no object is compared against a policy the
    // database was not made with.
    EXPECT_EQ(r.out, Parsing());
    EXPECT_EQ(r.err,
              kUnsignedDb + "### Error: Policy file does not match policy used to create database.\n### Exiting...\n");
}

TEST_F(PlainTree, SignedDatabaseAndTheLocalPassphrase)
{
    // A wrong passphrase writes nothing; each attempt pays the two seconds
    // every unsealing waits.
    cProgramResult r = site.Run({"--init", "-P", "not the words"});
    EXPECT_EQ(r.exitCode, 8) << r.Describe();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "### Error: Incorrect local passphrase.\n### Exiting...\n");
    // The refused init must not leave even an empty database behind.
    EXPECT_NE(access(site.Database().c_str(), F_OK), 0);

    // With the right passphrase the database is encrypted, which is why the check below has an
    // empty standard error where the others print the warning.
    r = site.Run({"--init", "-P", kLocalPassphrase});
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    r = site.Run({"--check", "-n"});
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_EQ(r.out, CheckOutput());
    EXPECT_EQ(r.err, "");

    // The passphrase never stands in the database header's command line.
    {
        // The block ends the database object's life before the file is overwritten further down.
        cFCODatabaseFile db;
        site.ReadDatabase(db);
        EXPECT_EQ(N(db.GetHeader().GetCommandLineParams()),
                  std::string(KV_PROGRAM_KORVANE) + " --init -c " + site.Config() + " -P ***** ");
    }

    // One damaged byte: the check stops, and neither the database nor the
    // last report changes.
    std::string bytes = ReadFileBytes(site.Database());
    ASSERT_GT(bytes.size(), 200u);
    // An exclusive or with a nonzero value changes the byte whatever it was, and the file's length
    // stays the same. A byte of 0x00 becomes 0x5A.
    bytes[bytes.size() / 2] ^= 0x5A;
    WriteFile(site.Database(), bytes);
    // This is the report of the clean check above, kept to show that the failing check does not
    // replace it.
    const std::string report = ReadFileBytes(site.Report());
    r = site.Run({"--check", "-n"});
    EXPECT_EQ(r.exitCode, 8) << r.Describe();
    // Even the line about the policy file is missing, so the database is opened and refused before
    // the policy is parsed.
    EXPECT_EQ(r.out, "");
    // Error texts may be wrapped, at places that depend on the length of the path, so both sides
    // are compared without their wrapping.
    EXPECT_EQ(Unwrapped(r.err),
              Unwrapped("### Error: File could not be decrypted.\n### Filename: " + site.Database()
                        + "\n### Exiting...\n"));
    EXPECT_EQ(ReadFileBytes(site.Database()), bytes);
    EXPECT_EQ(ReadFileBytes(site.Report()), report);
}

TEST_F(PlainTree, VerboseInitPrintsTheBannerFirst)
{
    const cProgramResult r = site.Run({"--init", "-e", "-v"});
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    // The banner goes to standard output and must be its very first text, while the progress lines
    // below are on standard error.
    EXPECT_EQ(r.out.rfind(kBanner, 0), 0u) << r.out;
    EXPECT_NE(r.err.find("--- Generating information for: " + Shown("sub") + "\n"), std::string::npos) << r.err;
    // The rule's text ends in a blank and its format adds one.
    EXPECT_NE(r.err.find("Processing:  " + Shown("hi") + "\n"), std::string::npos) << r.err;
}

// A relative name on the command line is taken against the current
// directory even where that lies inside a mapped drive and ".." leaves it.
TEST_F(PlainTree, RelativeReportNameFromInsideAMappedDrive)
{
    Init();
    // The mapped directory lies directly in the site's directory, so ../rel.kvr seen from inside
    // it means rel.kvr in the site.
    const std::string drive = site.Join("drive-d");
    ASSERT_EQ(mkdir(drive.c_str(), 0755), 0);
    // The program is run directly because this test needs its own working directory and drive
    // mapping.
    cProgramOptions options{.args = {"--check", "-c", site.Config(), "-n", "-r", "../rel.kvr"},
                            .env = SandboxEnvironment(site.Dir())};
    options.env.push_back("KORVANE_DRIVES=C=/;D=" + drive);
    options.workingDirectory = drive;
    const cProgramResult r = RunProgram(KV_PROGRAM_KORVANE, options);
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    // The file is outside D once the two dots are followed, so it is announced under C.
    EXPECT_NE(r.out.find(Wrote("report", cSite::DriveForm(site.Join("rel.kvr")))), std::string::npos) << r.out;
    EXPECT_TRUE(std::filesystem::is_regular_file(site.Join("rel.kvr")));
    // A name resolved against the drive instead would have stopped at its root and put the file
    // here.
    EXPECT_FALSE(std::filesystem::exists(drive + "/rel.kvr"));
}

TEST_F(PlainTree, MissingConfigurationFile)
{
    const std::string missing = site.Join("missing.cfg");
    // The configuration is named by hand, so that the missing file is the only one the program is
    // given.
    const cProgramResult r =
        RunProgram(KV_PROGRAM_KORVANE, {.args = {"--check", "-c", missing}, .env = SandboxEnvironment(site.Dir())});
    EXPECT_EQ(r.exitCode, 8) << r.Describe();
    EXPECT_EQ(r.out, "");
    // The system's own text stands between the file's name and the extra
    // text.
    EXPECT_EQ(Unwrapped(r.err), Unwrapped("### Error: File could not be opened.\n### Filename: " + missing
                                          + "\n### The system cannot find the file specified.\n### Configuration "
                                            "file could not be read.\n### Exiting...\n"));
}

TEST_F(PlainTree, UnreadableDirectoryIsNoRemoval)
{
    Init();
    ASSERT_EQ(chmod(tree.Join("sub").c_str(), 0), 0);
    cProgramOptions options{.args = {"--check", "-c", site.Config(), "-n"}, .env = SandboxEnvironment(site.Dir())};
    // Root can list a directory whatever its mode, so the run must be one to which file modes
    // apply, or nothing would fail.
    options.fileModesApply = true;
    const cProgramResult r = RunProgram(KV_PROGRAM_KORVANE, options);
    // Restored before anything is checked, so that a failing expectation cannot leave a directory
    // that the cleanup is unable to enter.
    chmod(tree.Join("sub").c_str(), 0755);
    // The directory's own descriptor changed with its mode; what it holds
    // could not be listed, which is an error and no removal.
    EXPECT_EQ(r.exitCode, 4) << r.Describe();
    EXPECT_EQ(r.out, CheckOutput());
    EXPECT_NE(r.err.find("### Warning: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(Shown("sub")), std::string::npos) << r.err;
    const cReportSummary summary = ReadSummary();
    // If the unlisted directory were taken for an empty one, inner.txt would appear here and the
    // exit code would be 6 instead of 4.
    EXPECT_TRUE(summary.removed.empty());
    EXPECT_EQ(summary.changed, std::set<std::string>{Shown("sub")});
    EXPECT_EQ(summary.errors, 1);
}

// A file renamed over the one the listing read, between the listing and
// the open (the tracer holds the open back meanwhile): the new file is not
// hashed as the old one; its error names the object, and the object is
// still reported as changed.
TEST_F(PlainTree, CheckHashesNoFileThatReplacedTheListedOne)
{
    const std::string tracer = "/usr/bin/strace";
    // The tracer is tried on a trivial command first, because it may be installed where tracing is
    // not permitted.
    if (access(tracer.c_str(), X_OK) != 0
        || RunProgram(tracer, {.args = {"-o", "/dev/null", "true"}, .timeoutSeconds = 20}).exitCode != 0)
        GTEST_SKIP() << "strace is missing or cannot trace here";
    Init();
    const std::string victim = tree.Join("keep.txt");
    const std::string log = site.Join("open.log");
    WriteFile(site.Join("other"), "other contents, not the listed file's\n");
    // The path filter limits tracing and delay to calls on the one file, so the rest of the check
    // runs at normal speed. The delay is given in microseconds: 3000000 holds the open back for
    // three seconds, the time in which the file must be replaced.
    cBackgroundProgram check(tracer,
                             {.args = {"-f", "-P", victim, "-e", "trace=openat", "-e",
                                       "inject=openat:delay_enter=3000000", "-o", log, KV_PROGRAM_KORVANE,
                                       "--check", "-c", site.Config(), "-n"},
                              .env = TracedEnvironment(site.Dir())},
                             site.Dir());
    // The open of the file is logged as it begins, and then held.
    for (int waited = 0; ReadFileBytes(log).find("openat(") == std::string::npos; waited += 20) {
        ASSERT_LT(waited, 30000) << "the open was never reached";
        ASSERT_TRUE(check.Running()) << check.Err();
        usleep(20000);
    }
    // A rename puts a different file under the same name in one step, so the open never finds the
    // name missing. Both paths must be on one file system, or the rename fails.
    ASSERT_EQ(rename(site.Join("other").c_str(), victim.c_str()), 0);
    // The replaced file counts as changed (4), not as removed and added, and the error has no part
    // in the exit code.
    EXPECT_EQ(check.Wait(60000), 4) << check.Err();
    EXPECT_NE(Unwrapped(check.Err()).find("Filename: " + Shown("keep.txt") + " "), std::string::npos) << check.Err();
    const cReportSummary summary = ReadSummary();
    EXPECT_EQ(summary.changed, std::set<std::string>{Shown("keep.txt")});
    // Nothing of the new file stands as the listed one's: its hashes are
    // not valid, so they are among the changed properties.
    for (int prop : {cNTFSPropSet::PROP_MD5, cNTFSPropSet::PROP_SHA})
        EXPECT_TRUE(summary.changedProps.at(Shown("keep.txt")).count(prop)) << prop;
    EXPECT_EQ(summary.errors, 1) << check.Err();
}

// Below a path longer than the system's limit on one path (24 levels of
// 200-character names): a clean check finds nothing and posts nothing, a
// changed and an added file there are found.
TEST_F(PlainTree, FilesBelowAPathLongerThanTheSystemLimit)
{
    // Each level adds 200 characters and a slash, so 24 levels add 4824, which is past the limit
    // of 4096.
    const cDeepDirectory deep(tree.Path(), std::string(200, 'd'), 24);
    ASSERT_TRUE(deep.Ok());
    ASSERT_GT(deep.Path().size(), 4096u);
    // The helper of the deep directory is used because a plain open with the full path would be
    // refused for its length.
    ASSERT_TRUE(deep.WriteFile("deep.txt", "before\n"));
    Init();
    cProgramResult r = site.Run({"--check", "-n"});
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    // Only the usual warning may appear: an object that could not be reached would have posted an
    // error here.
    EXPECT_EQ(r.err, kUnsignedDb);

    ASSERT_TRUE(deep.WriteFile("deep.txt", "after, and longer\n"));
    ASSERT_TRUE(deep.WriteFile("new.txt", "new\n"));
    r = site.Run({"--check", "-n"});
    EXPECT_EQ(r.exitCode, 5) << r.Describe();
    EXPECT_EQ(r.err, kUnsignedDb);
    const cReportSummary summary = ReadSummary();
    EXPECT_EQ(summary.added, std::set<std::string>{cSite::DriveForm(deep.Path() + "/new.txt")});
    EXPECT_TRUE(summary.changed.count(cSite::DriveForm(deep.Path() + "/deep.txt")));
    EXPECT_EQ(summary.errors, 0);
}

TEST_F(PlainTree, VerboseCheckNamesWhatItOpensAndChecks)
{
    Init();
    ChangeTree();
    const cProgramResult r = site.Run({"--check", "-n", "-v"});
    EXPECT_EQ(r.exitCode, 7) << r.Describe();
    EXPECT_EQ(r.out, kBanner + CheckOutput());
    // Each object that the database knows gives two lines, one when it is compared and one when
    // its current state is read. An empty name stands for the tree itself.
    const auto checking = [&](const std::string& name) {
        return "Checking: " + Shown(name) + "\n--- Generating information for: " + Shown(name) + "\n";
    };
    const std::string siteKey = "Opening key file: " + KeyPair("site").path + "\n";
    // The configuration file is read before -v takes effect; the test of
    // its signature opens it again.
    EXPECT_EQ(r.err, "Opening configuration file: " + site.Config() + "\nThis file is encrypted.\n\n" + siteKey
                         + "Opening key file: " + KeyPair("local").path + "\nOpening database file: "
                         + site.Database() + "\n" + kUnsignedDb + siteKey + "Opening policy file: " + site.Policy()
                         + "\nThis file is encrypted.\nChecking rule: " + Shown() + "\n" + checking("")
                         + checking("change.txt") + checking("keep.txt") + "--- Generating information for: "
                         + Shown("new.txt") + "\n" + checking("sub") + checking("sub/inner.txt")
                         + "Checking rule: " + Shown("hi") + "\n" + checking("hi") + checking("hi/h.txt"));
}

namespace {

std::string Field(const std::string& text, size_t width)
{
    // Text is filled up with blanks but never cut, so a longer one pushes the following columns to
    // the right. "Added" at width 9 gets four blanks.
    return text.size() < width ? text + std::string(width - text.size(), ' ') : text;
}

// A name as object lists show it: the reversible form, quoted.
std::string Quoted(std::string name)
{
    // Backslashes are doubled so that the shown name can be turned back into the real one:
    // C:\t\a.txt is listed as "C:\\t\\a.txt".
    std::string quoted = "\"";
    for (char c : name)
        quoted += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return quoted + "\"";
}

} // namespace

TEST_F(PlainTree, ReportOnTheConsole)
{
    Init();
    ChangeTree();
    // Without -n the report is printed too, between the line naming the report file and the
    // closing line.
    const cProgramResult r = site.Run({"--check"});
    EXPECT_EQ(r.exitCode, 7) << r.Describe();

    cFCOReportHeader header;
    cFCOReport report;
    // Creator, host, address and time are taken from the report that was written, so the
    // comparison depends neither on the machine nor on the clock.
    site.ReadReport(header, report);
    TSTRING created;
    cKVLocale::FormatDateTime(header.GetCreationTime(), created);
    const std::string equals(79, '='), dashes(79, '-');
    const auto banner = [&](const std::string& text) { return equals + "\n" + text + "\n" + equals + "\n\n"; };
    const std::string section = dashes + "\n  Section: Windows NT File System\n" + dashes + "\n\n";
    // The number sign in front marks a section with violations. It is used in the object summary,
    // while the rule summary shows the plain heading.
    const std::string marked = dashes + "\n# Section: Windows NT File System\n" + dashes + "\n\n";
    // A rule with violations is marked with a star and a blank, one without them with two blanks.
    // Its start point follows on a line of its own.
    const auto row = [&](const std::string& mark, const std::string& name, const std::string& severity,
                         const std::string& added, const std::string& removed, const std::string& changed,
                         const std::string& start) {
        return mark + Field(name, 32) + Field(severity, 18) + Field(added, 9) + Field(removed, 9) + Field(changed, 9)
               + "\n  (" + start + ")\n";
    };
    // The check's usual output is cut before its last line, which is put back at the very end
    // after the report. The violations are one added, one removed and one changed object, all
    // under tree, so its row is starred and the total is 3.
    const std::string expected =
        CheckOutput().substr(0, CheckOutput().find("Integrity check complete.")) + "\n\n"
        + "Korvane(R) 2.2.1 Integrity Check Report\n\n" + Field("Report generated by: ", 30)
        + N(header.GetCreator()) + "\n" + Field("Report created on: ", 30) + N(created) + "\n"
        + Field("Database last updated on: ", 30) + "Never\n\n" + banner("Report Summary:")
        + Field("Host name:", 30) + N(header.GetSystemName()) + "\n" + Field("Host IP address:", 30)
        + N(header.GetIPAddress()) + "\n" + Field("Policy file used: ", 30) + site.Policy() + "\n"
        + Field("Configuration file used: ", 30) + site.Config() + "\n" + Field("Database file used: ", 30)
        + site.Database() + "\n" + Field("Command line used: ", 30) + KV_PROGRAM_KORVANE + " --check -c "
        + site.Config() + " \n\n" + banner("Rule Summary: ") + section + "  " + Field("Rule Name", 32)
        + Field("Severity Level", 18) + Field("Added", 9) + Field("Removed", 9) + Field("Modified", 9) + "\n  "
        + Field("---------", 32) + Field("--------------", 18) + Field("-----", 9) + Field("-------", 9)
        + Field("--------", 9) + "\n" + row("* ", "tree", "50", "1", "1", "1", Shown())
        + row("  ", "high", "100", "0", "0", "0", Shown("hi")) + "\nTotal objects scanned:  8\n"
        + "Total violations found:  3\n\n" + banner("Object Summary: ") + marked + dashes + "\nRule Name: tree ("
        + Shown() + ")\nSeverity Level: 50\n" + dashes + "\n\nAdded:\n" + Quoted(Shown("new.txt"))
        + "\n\nRemoved:\n" + Quoted(Shown("gone.txt")) + "\n\nModified:\n" + Quoted(Shown("change.txt"))
        + "\n\n" + banner("Error Report: ") + "No Errors\n\n" + dashes + "\n*** End of report ***\n\n"
        + "Copyright (C) 1998-2000 The Korvane developers.  All rights reserved.\n"
        + "Integrity check complete.\n";
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, kUnsignedDb);
}
