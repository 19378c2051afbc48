// kvdigest run as the real program on real files: its switches, its output
// forms, its messages about files it cannot hash, its exit codes, and its
// values against the system's own tools.
#include "tests/support/runprogram.h"
#include "tests/support/testsupport.h"

#include <cstdio>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace kvtest;

namespace {

const std::string kRule = std::string(80, '-') + "\n";

// The four values of a few contents in both text forms: base-64 (the
// signatures' own, short group first) and hexadecimal. The HAVAL values are
// those the digest tests hold for the system's HAVAL, which differs from the
// published algorithm in its first padding byte, so no outside tool gives
// them.
struct cKnown {
    std::string contents;
    const char *crc, *md5, *sha, *haval;
    const char *crcHex, *md5Hex, *shaHex, *havalHex;
};
const cKnown kAbc = {"abc",
                     "BIqnii", "CQAVCYPNJPsNaWP30o4X9y", "KmZPjZHBoFquj4lcXhQwmyc0Nid", "DHnDESnD/oflBrRsaRPFKs",
                     "48aa78a2", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d",
                     "c79c31129c3fe87e506b46c6913c52ac"};
const cKnown kEmpty = {"",
                       "D/////", "DUHYzZjwCyBOmACZjs+EJ+", "No5o+5ea0sNMlW/75VgGJCv2AcJ", "Ab3FVrKa0C7AmvjGZHfyqH",
                       "ffffffff", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
                       "1bdc556b29ad02ec09af8c66477f2a87"};

// The normal form's line of one value.
std::string ValueLine(const std::string& name, const std::string& value)
{
    return name + std::string(20 - name.size(), ' ') + value + "\n";
}
std::string Header(const std::string& shownName) { return kRule + "Signatures for file: " + shownName + "\n\n"; }
std::string AllFour(const cKnown& k)
{
    return ValueLine("CRC32", k.crc) + ValueLine("MD5", k.md5) + ValueLine("SHA", k.sha) + ValueLine("HAVAL", k.haval);
}

const std::string kBanner = "kvdigest: Display signature function values. \n\n";
// The version banner: the product, its platform, an empty line and the
// copyright notice.
const std::string kVersion = "Korvane(R) 2.2.1.106 for Windows NT 4.0\n\n"
                             "Copyright (C) 1998-2000 The Korvane developers.  All rights reserved.\n";
const std::string kUsage = "Usage:  kvdigest [options] file1 [file2...]\n\n"
                           "  -t                   --terse\n"
                           "  -h                   --hexadecimal\n"
                           "  -a                   --all\n"
                           "  -C                   --CRC32\n"
                           "  -M                   --MD5\n"
                           "  -S                   --SHA\n"
                           "  -H                   --HAVAL\n"
                           "file1 [file 2 ...]\n\n\n";

class KvdigestTest : public ::testing::Test {
protected:
    cProgramResult Run(const std::vector<std::string>& args, cProgramOptions options = {})
    {
        options.args = args;
        std::vector<std::string> env = SandboxEnvironment(dir.Path());
        env.push_back("LC_ALL=C.UTF-8");
        options.env.insert(options.env.begin(), env.begin(), env.end());
        options.timeoutSeconds = 20;
        return RunProgram(KV_PROGRAM_KVDIGEST, options);
    }

    cTempDir dir;
};

// A line of the system tool's output, its first word.
std::string FirstWord(const cProgramResult& r)
{
    std::istringstream in(r.out);
    std::string word;
    in >> word;
    return word;
}

std::string ToolValue(const std::string& tool, const std::string& path)
{
    cProgramResult r = RunProgram(tool, {.args = {path}});
    EXPECT_EQ(r.exitCode, 0) << tool << " " << r.Describe();
    return FirstWord(r);
}

// Whole real files, small and across several read blocks, hashed in one run:
// the CRC equals cksum's, MD5 md5sum's and SHA-1 sha1sum's; HAVAL equals
// the digest tests' values.
TEST_F(KvdigestTest, ValuesEqualTheSystemsTools)
{
    for (const char* tool : {"/usr/bin/cksum", "/usr/bin/md5sum", "/usr/bin/sha1sum"})
        if (::access(tool, X_OK) != 0)
            GTEST_SKIP() << tool << " is missing (Debian coreutils)";
    const std::vector<std::string> files = {
        dir.WriteFile("empty", ""),
        dir.WriteFile("abc", "abc"),
        dir.WriteFile("block", RandomBytes(256 * 1024, 1)),
        dir.WriteFile("large", RandomBytes(3 * 256 * 1024 + 12345, 2)),
        dir.WriteFile("x117", std::string(117, 'x')),
        dir.WriteFile("x118", std::string(118, 'x')),
    };
    const char* haval[] = {kEmpty.havalHex, kAbc.havalHex, nullptr, nullptr, "ba3d936eee456d1209a8298aa0cc85b6",
                           "9cc514c97906f355bbc0be686b577a6d"};
    std::vector<std::string> args = {"-t", "-h"};
    args.insert(args.end(), files.begin(), files.end());
    cProgramResult r = Run(args);
    ASSERT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_EQ(r.err, "");

    std::istringstream lines(r.out);
    for (size_t i = 0; i < files.size(); ++i) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line)) << r.out;
        std::istringstream words(line);
        std::string crc, md5, sha, hav;
        words >> crc >> md5 >> sha >> hav;
        char crcHex[16];
        std::snprintf(crcHex, sizeof crcHex, "%lx", std::stoul(ToolValue("/usr/bin/cksum", files[i])));
        EXPECT_EQ(crc, crcHex) << files[i];
        EXPECT_EQ(md5, ToolValue("/usr/bin/md5sum", files[i])) << files[i];
        EXPECT_EQ(sha, ToolValue("/usr/bin/sha1sum", files[i])) << files[i];
        if (haval[i]) {
            EXPECT_EQ(hav, haval[i]) << files[i];
        }
        EXPECT_EQ(line, crc + " " + md5 + " " + sha + " " + hav + " ");
    }
    std::string extra;
    EXPECT_FALSE(std::getline(lines, extra)) << "one line per file";
}

// The normal form: a header per file, the values under their names, a rule
// after the last file; base-64 without -h, hexadecimal with it.
TEST_F(KvdigestTest, NormalFormOfSeveralFilesInOrder)
{
    const std::string abc = dir.WriteFile("abc", "abc"), empty = dir.WriteFile("empty", "");
    cProgramResult r = Run({abc, empty});
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_EQ(r.out, Header(abc) + AllFour(kAbc) + Header(empty) + AllFour(kEmpty) + kRule);
    EXPECT_EQ(r.err, "");

    r = Run({"--hexadecimal", empty});
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_EQ(r.out, Header(empty) + ValueLine("CRC32", kEmpty.crcHex) + ValueLine("MD5", kEmpty.md5Hex)
                         + ValueLine("SHA", kEmpty.shaHex) + ValueLine("HAVAL", kEmpty.havalHex) + kRule);
}

// Which values are printed, and in which order, for each set of switches.
TEST_F(KvdigestTest, SwitchesSelectTheValuesAlwaysInTheSameOrder)
{
    const std::string abc = dir.WriteFile("abc", "abc");
    const std::string crc = ValueLine("CRC32", kAbc.crc), md5 = ValueLine("MD5", kAbc.md5),
                      sha = ValueLine("SHA", kAbc.sha), haval = ValueLine("HAVAL", kAbc.haval);
    const struct {
        std::vector<std::string> switches;
        std::string values;
    } cases[] = {
        {{}, crc + md5 + sha + haval},
        {{"-a"}, crc + md5 + sha + haval},
        {{"-C", "-a"}, crc + md5 + sha + haval},
        {{"-S", "-C"}, crc + sha},
        {{"-H", "-M"}, md5 + haval},
        {{"--SHA"}, sha},
        {{"--CRC32", "--MD5", "--HAVAL"}, crc + md5 + haval},
        {{"-H", "-h"}, ValueLine("HAVAL", kAbc.havalHex)},
        {{"--all", "-h", "-S"}, ValueLine("CRC32", kAbc.crcHex) + ValueLine("MD5", kAbc.md5Hex)
                                    + ValueLine("SHA", kAbc.shaHex) + ValueLine("HAVAL", kAbc.havalHex)},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.switches;
        args.push_back(abc);
        cProgramResult r = Run(args);
        EXPECT_EQ(r.exitCode, 0) << r.Describe();
        EXPECT_EQ(r.out, Header(abc) + c.values + kRule) << ::testing::PrintToString(c.switches);
    }
}

// Terse: one line per file, each value followed by a blank, no header and no
// rule; with -h in hexadecimal.
TEST_F(KvdigestTest, TerseFormIsOneLinePerFile)
{
    const std::string abc = dir.WriteFile("abc", "abc"), empty = dir.WriteFile("empty", "");
    cProgramResult r = Run({"-t", abc, empty});
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_EQ(r.out, std::string(kAbc.crc) + " " + kAbc.md5 + " " + kAbc.sha + " " + kAbc.haval + " \n"
                         + kEmpty.crc + " " + kEmpty.md5 + " " + kEmpty.sha + " " + kEmpty.haval + " \n");

    r = Run({"--terse", "-h", "-M", "-C", abc});
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_EQ(r.out, std::string(kAbc.crcHex) + " " + kAbc.md5Hex + " \n");
}

// Files that cannot be hashed: each gets its message on standard output (or
// its error on standard error) in its place among the others, the others
// are hashed, and the exit code is 1. A FIFO is never opened, so the run
// does not wait for a writer; a symbolic link is an object of its own, not
// the file it names.
TEST_F(KvdigestTest, FilesThatCannotBeHashed)
{
    const std::string abc = dir.WriteFile("abc", "abc");
    const std::string missing = dir.Join("missing");
    const std::string link = dir.Join("link");
    ASSERT_EQ(::symlink(abc.c_str(), link.c_str()), 0);
    const std::string fifo = dir.Join("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string unreadable = dir.WriteFile("unreadable", "secret");
    ASSERT_EQ(::chmod(unreadable.c_str(), 0), 0);
    const std::string closedDir = dir.Join("closed");
    ASSERT_EQ(::mkdir(closedDir.c_str(), 0700), 0);
    const std::string behindClosed = closedDir + "/inside";
    { std::FILE* f = std::fopen(behindClosed.c_str(), "w"); ASSERT_NE(f, nullptr); std::fclose(f); }
    ASSERT_EQ(::chmod(closedDir.c_str(), 0), 0);

    const std::vector<std::string> args = {missing, abc, dir.Path(), link, fifo, "/dev/null", unreadable, behindClosed};
    const std::string notRegular = " is not a regular file; ignoring.\n";
    for (bool terse : {false, true}) {
        std::vector<std::string> all = args;
        if (terse)
            all.insert(all.begin(), "-t");
        cProgramResult r = Run(all, {.fileModesApply = true});
        if (r.exitCode == 127 && r.err.starts_with("runprogram: cannot give up"))
            GTEST_SKIP() << "this root cannot give up its file-override capabilities (CAP_SETPCAP)";
        ASSERT_FALSE(r.timedOut) << "the FIFO was opened";
        EXPECT_EQ(r.exitCode, 1) << r.Describe();
        const auto header = [&](const std::string& name) { return terse ? std::string() : Header(name); };
        const std::string values = terse ? std::string(kAbc.crc) + " " + kAbc.md5 + " " + kAbc.sha + " "
                                               + kAbc.haval + " \n"
                                         : AllFour(kAbc);
        EXPECT_EQ(r.out, header(missing) + "File does not exist: " + missing + "\n" + header(abc) + values
                             + header(dir.Path()) + dir.Path() + notRegular + header(link) + link + notRegular
                             + header(fifo) + fifo + notRegular
                             + header("/dev/null") + "/dev/null" + notRegular + header(unreadable)
                             + "File could not be opened: " + unreadable + "\n" + header(behindClosed)
                             + (terse ? "" : kRule));
        // The one file whose status cannot be read: the error reporter's
        // text on standard error.
        EXPECT_EQ(r.err.rfind("### Error: File system error.\n", 0), 0u) << r.err;
        EXPECT_NE(Unwrapped(r.err).find("Filename: " + behindClosed + " "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("### Exiting...\n"), std::string::npos) << r.err;
    }
}

// A name with a tab or an unprintable character is shown escaped in the
// header and in messages, and the file is opened under its own name.
TEST_F(KvdigestTest, NamesAreShownEscapedAndOpenedAsGiven)
{
    const std::string odd = dir.WriteFile("tab\there\x01", "abc");
    const std::string shown = dir.Join("tab\\x0009here\\x0001");
    cProgramResult r = Run({"-C", odd, odd + "\n"});
    EXPECT_EQ(r.exitCode, 1) << r.Describe();
    EXPECT_EQ(r.out, Header(shown) + ValueLine("CRC32", kAbc.crc) + Header(shown + "\\x000a")
                         + "File does not exist: " + shown + "\\x000a\n" + kRule);
}

// What the program prints without files, for its help and version, and for
// a command-line error, with its exit code.
TEST_F(KvdigestTest, UsageHelpVersionAndCommandLineErrors)
{
    const std::string abc = dir.WriteFile("abc", "abc");
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string out, errStart, errEnd;
    } cases[] = {
        {{}, 1, kBanner + kVersion + "Use --help to get help.\n", "", ""},
        {{"--version"}, 0, kVersion, "", ""},
        {{"--version", abc}, 0, kVersion, "", ""},
        {{"-?"}, 1, kBanner + kVersion + kUsage, "", ""},
        {{"--help", abc}, 1, kBanner + kVersion + kUsage, "", ""},
        {{"-a", "-t"}, 1, kBanner + kVersion + kUsage, "", ""},
        {{"-x", abc}, 1, "", "### Error: ", "-x\n### Exiting...\nUse --help to get help.\n"},
        {{"-C", "-C", abc}, 1, "", "### Error: ", "-C\n### Exiting...\nUse --help to get help.\n"},
        {{abc, "-C"}, 1, "", "### Error: ", "Use --help to get help.\n"},
    };
    for (const auto& c : cases) {
        cProgramResult r = Run(c.args);
        const std::string what = ::testing::PrintToString(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << what << r.Describe();
        EXPECT_EQ(r.out, c.out) << what;
        EXPECT_EQ(r.err.rfind(c.errStart, 0), 0u) << what << r.err;
        EXPECT_TRUE(r.err.size() >= c.errEnd.size() && r.err.ends_with(c.errEnd)) << what << r.err;
        if (c.errStart.empty()) {
            EXPECT_EQ(r.err, "") << what;
        }
    }
}

// Values that cannot be written out are no success.
TEST_F(KvdigestTest, OutputThatCannotBeWrittenFails)
{
    if (::access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "/dev/full is missing";
    const std::string abc = dir.WriteFile("abc", "abc");
    cProgramResult r = RunProgram("/bin/sh", {.args = {"-c", "exec \"$0\" \"$1\" >/dev/full", KV_PROGRAM_KVDIGEST, abc},
                                              .env = SandboxEnvironment(dir.Path())});
    EXPECT_EQ(r.exitCode, 1) << r.Describe();
    EXPECT_EQ(r.err.rfind("### Error: File could not be written.\n", 0), 0u) << r.err;
}

} // namespace
