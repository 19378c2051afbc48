// The configuration-file modes: a plain text turned into the configuration
// file (signed with the site key it declares, or unsigned) and printed back
// unchanged; the refusals that leave everything as it was; the paths that
// are relative to the program and those relative to the current directory.
#include "tests/kvadmin/kvadmintest.h"

#include "app/configfile.h"
#include "app/kvutil.h"
#include "core/cmdlineparser.h"
#include "tests/support/faultbackend.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace kvtest;

namespace {

const std::string kGetHelp = "Use --help to get help.\n";

// The configuration as korvane and kvprint read it.
std::string ReadAsTheProgramsDo(const std::string& path, const std::string& key)
{
    // The parser gets one switch, -c under the id 23, and a made-up command line, so
    // LoadConfigFile takes the path from there. The id given to AddArg and to LoadConfigFile has
    // to be the same.
    cConfigFile config;
    cCmdLineParser parser;
    parser.AddArg(23, u"c", u"cfgfile", cCmdLineParser::OneParam);
    parser.Parse({u"korvane", u"-c", W(path)});
    TSTRING used, value;
    // A named local, so that the capture lasts until the function returns and covers the load.
    cCapture quiet(eStream::Err);
    cKVUtil::LoadConfigFile(config, parser, 23, used);
    // EXPECT and not ASSERT, because a fatal assertion can only stand in a function that returns
    // void.
    EXPECT_EQ(used, W(path));
    // value starts empty and the callers expect nonempty text, so a lookup that leaves it unset
    // shows up in their comparison.
    config.Lookup(W(key), value);
    return N(value);
}

// True for a directory too. An absent path gives false; other file system errors throw.
bool Exists(const std::string& path) { return std::filesystem::exists(path); }

} // namespace

TEST(KvadminConfig, UnsignedTextRoundTripsByteForByte)
{
    cAdminDir dir;
    // The added lines hold what a round trip could easily change: a tab, UTF-8 letters, a bell,
    // and a variable with a # right behind it. The literal is split after \x9f because a hex
    // escape swallows every hex digit that follows, and the e is one.
    const std::string text = dir.ConfigText() + "# notes\tafter a tab: gr\xc3\xbc\xc3\x9f" "e \a\nTAIL = $(HOSTNAME)#x\n";
    const std::string plain = dir.dir.WriteFile("cfg.txt", text);
    const std::string config = dir.Join("new.cfg");

    const cProgramResult create = dir.Run({"-m", "F", "-e", "-c", config, plain});
    EXPECT_EQ(create.exitCode, 0) << create.Describe();
    EXPECT_EQ(create.out, "Wrote configuration file: " + config + "\n");
    EXPECT_EQ(create.err, "");
    // 1 is the encoding of an unsigned file; the signed one in the next test gives 2.
    EXPECT_EQ(EncodingOf(config), 1);

    const cProgramResult print = dir.Run({"--print-cfgfile", "--cfgfile", config});
    EXPECT_EQ(print.exitCode, 0) << print.Describe();
    std::string shown = text;
    // The single bell byte becomes the six characters \x0007, so the expected output is five
    // characters longer than the text. This relies on the text holding just one bell.
    shown.replace(shown.find('\a'), 1, "\\x0007"); // the one character that cannot be printed
    // Printing adds a newline of its own, so a text that ends in one comes out with an empty last
    // line.
    EXPECT_EQ(print.out, shown + "\n");
    EXPECT_EQ(print.err, "");
    EXPECT_EQ(ReadAsTheProgramsDo(config, "DBFILE"), dir.database);
}

TEST(KvadminConfig, SignedWithTheSiteKeyItDeclares)
{
    cAdminDir dir;
    const std::string plain = dir.dir.WriteFile("cfg.txt", dir.ConfigText() + "MAILMETHOD=SMTP\n");
    const std::string config = dir.Join("new.cfg");
    // This starts the program itself, so the delay that goes with a passphrase is really waited
    // for. Tests that use RunKvadminHere with the fake backend only record it.
    const cProgramResult create = dir.Run({"-m", "F", "-S", dir.site, "-Q", "site pass", "-c", config, plain});
    EXPECT_EQ(create.exitCode, 0) << create.Describe();
    EXPECT_EQ(create.out, "Wrote configuration file: " + config + "\n");
    EXPECT_EQ(EncodingOf(config), 2);
    // Encoding 2 says that the file is signed, not by whom; this check ties it to the site key.
    EXPECT_TRUE(cKVUtil::CheckCfgSiteKey(W(config), W(dir.site)));
    EXPECT_EQ(ReadAsTheProgramsDo(config, "MAILMETHOD"), "SMTP");

    // Printing a signed file takes neither -S nor -Q.
    const cProgramResult print = dir.Run({"-m", "f", "-c", config});
    EXPECT_EQ(print.exitCode, 0) << print.Describe();
    EXPECT_EQ(print.out, dir.ConfigText() + "MAILMETHOD=SMTP\n\n");
}

TEST(KvadminConfig, RefusalsWriteNothing)
{
    cAdminDir dir;
    // The cases share this target. As none may create it, its absence after one run is also the
    // starting state of the next.
    const std::string config = dir.Join("new.cfg");
    const std::string good = dir.dir.WriteFile("good.txt", dir.ConfigText());
    const std::string incomplete = dir.dir.WriteFile("incomplete.txt", "POLFILE=x\nDBFILE=y\n");
    // Unlike the incomplete text, this one defines enough to get past the check for mandatory
    // variables, so that the missing key file is what stops it.
    const std::string noKey =
        dir.dir.WriteFile("nokey.txt", "POLFILE=x\nDBFILE=y\nREPORTFILE=z\nLOCALKEYFILE=l\nSITEKEYFILE=" +
                                           dir.Join("missing.key") + "\n");
    const struct {
        std::vector<std::string> args;
        std::string expected; // in the unwrapped error stream
    } cases[] = {
        {{"-m", "F", "-c", config, good},
         "Error: Command line error. Site key file or no-encryption must be specified. Exiting..."},
        {{"-m", "F", "-e", "-c", config, incomplete},
         "Error: Configuration file does not define mandatory variable(s)."},
        // The declared key file is read even without signing.
        {{"-m", "F", "-e", "-c", config, noKey},
         "Error: File could not be opened. Filename: " + dir.Join("missing.key")},
        // Keys are compared, not paths: another key is refused before any
        // passphrase is asked.
        {{"-m", "F", "-S", dir.other, "-c", config, good},
         "Error: Config file key mismatch. The specified keyfile \"" + dir.other +
             "\" does not match the keyfile specified in the new config file text \"" + dir.site + "\". Exiting..."},
        {{"-m", "F", "-e", "-c", config, dir.Join("missing.txt")},
         "Error: File could not be opened. Filename: " + dir.Join("missing.txt")},
    };
    for (const auto& c : cases) {
        // The text file comes last in args and labels the case. Two cases use good.txt and are
        // told apart by the expected message.
        SCOPED_TRACE(c.args.back());
        const cProgramResult r = dir.Run(c.args);
        EXPECT_EQ(r.exitCode, 1) << r.Describe();
        EXPECT_EQ(r.out, "");
        // Messages are wrapped over several marked lines, and the paths in them vary in length, so
        // the search runs on the rejoined text.
        EXPECT_NE(Unwrapped(r.err).find(c.expected), std::string::npos) << r.err;
        EXPECT_FALSE(Exists(config));
    }
}

TEST(KvadminConfig, ACopyOfTheKeyPassesAndTheOldFileIsBackedUp)
{
    cAdminDir dir;
    // Has to exist before the run: it takes the program's request for a delay and records it in
    // sleeps.
    cFakeSystemBackend system;
    const std::string copy = dir.Join("copy-of-site.key");
    // Same bytes under another path, so comparing the paths would refuse this run.
    std::filesystem::copy_file(dir.site, copy);
    const std::string plain = dir.dir.WriteFile("cfg.txt", dir.ConfigText() + "EXTRA=1\n");
    // Read before the run, which replaces the file; the backup is compared with these bytes.
    const std::string old = ReadFileBytes(dir.config);

    const cKvadminResult r = RunKvadminHere({"-m", "F", "-S", copy, "-Q", "site pass", "-c", dir.config, plain});
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    // One entry of 2000 milliseconds: the key was unsealed once.
    EXPECT_EQ(system.sleeps, std::vector<DWORD>{2000});
    EXPECT_EQ(ReadFileBytes(dir.config + ".bak"), old);
    EXPECT_TRUE(cKVUtil::CheckCfgSiteKey(W(dir.config), W(dir.site)));
}

TEST(KvadminConfig, AWrongPassphraseLeavesTheFileAlone)
{
    cAdminDir dir;
    cFakeSystemBackend system;
    const std::string plain = dir.dir.WriteFile("cfg.txt", dir.ConfigText());
    const std::string old = ReadFileBytes(dir.config);
    const cKvadminResult r = RunKvadminHere({"-m", "F", "-S", dir.site, "-Q", "wrong", "-c", dir.config, plain});
    EXPECT_EQ(r.exitCode, 1) << r.Describe();
    EXPECT_EQ(r.out, ""); // no prompt
    EXPECT_EQ(r.err, ErrorBlock("Incorrect site passphrase.", {}));
    // A wrong passphrase costs the same delay as a right one, and a single entry shows that there
    // was no second try.
    EXPECT_EQ(system.sleeps, std::vector<DWORD>{2000});
    EXPECT_EQ(ReadFileBytes(dir.config), old);
    // No backup either, so the passphrase is checked before the old file is touched.
    EXPECT_FALSE(Exists(dir.config + ".bak"));
}

TEST(KvadminConfig, AFailedBackupStopsTheWrite)
{
    cAdminDir dir;
    const std::string plain = dir.dir.WriteFile("cfg.txt", dir.ConfigText());
    const std::string old = ReadFileBytes(dir.config);
    // A directory under the backup's name makes the copy fail. Unlike removed write permission,
    // this also works when the tests run as root.
    std::filesystem::create_directory(dir.config + ".bak");
    // With -e no key is unsealed, so the test needs no fake backend for the delay.
    const cKvadminResult r = RunKvadminHere({"-m", "F", "-e", "-c", dir.config, plain});
    EXPECT_EQ(r.exitCode, 1) << r.Describe();
    EXPECT_EQ(Unwrapped(r.err), "Error: File Backup Failed. Error backing up \"" + dir.config + "\" to \"" +
                                    dir.config + ".bak\". Exiting...");
    EXPECT_EQ(ReadFileBytes(dir.config), old);
}

// SITEKEYFILE in the text is relative to the program's directory, -S to the
// current directory; without -c the file is "kv.cfg" beside the program.
TEST(KvadminConfig, RelativePathsAndTheDefaultFile)
{
    cAdminDir dir;
    const std::string programDir = dir.Join("program");
    // The program gets a directory of its own, apart from the current one, so that the two bases
    // for relative names lead to different files.
    const std::string program = CopyOfProgram(programDir);
    // Must come before dir.site is removed below, as this copy keeps the real site key beside the
    // program.
    std::filesystem::copy_file(dir.site, programDir + "/site.key");
    dir.dir.WriteFile("cfg.txt", "POLFILE=p\nDBFILE=d\nREPORTFILE=r\nLOCALKEYFILE=l\nSITEKEYFILE=site.key\n");
    // In the current directory "site.key" is another key.
    std::filesystem::remove(dir.site);
    // copy_file throws when the target exists, hence the removal first. From here on "site.key" is
    // the other key in the current directory and the site key in the program's.
    std::filesystem::copy_file(dir.other, dir.site);

    cProgramOptions options{.args = {"-m", "F", "-S", "site.key", "cfg.txt"}, .env = SandboxEnvironment(dir.dir.Path()),
                            .workingDirectory = dir.dir.Path()};
    cProgramResult r = RunProgram(program, options);
    EXPECT_EQ(r.exitCode, 1) << r.Describe();
    // Both sides were given as plain "site.key"; the full names in the message show which
    // directory each was resolved against.
    EXPECT_NE(Unwrapped(r.err).find("The specified keyfile \"" + DriveForm(dir.site) +
                                    "\" does not match the keyfile specified in the new config file text \"" +
                                    DriveForm(programDir + "/site.key") + "\"."),
              std::string::npos)
        << r.err;

    // Environment and current directory carry over from the first run. With -e there is no key to
    // compare, so the same text is now accepted.
    options.args = {"-m", "F", "-e", "cfg.txt"};
    r = RunProgram(program, options);
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_EQ(r.out, "Wrote configuration file: " + programDir + "/kv.cfg\n"); // its POSIX path
    EXPECT_EQ(EncodingOf(programDir + "/kv.cfg"), 1);
    EXPECT_FALSE(Exists(dir.Join("kv.cfg.bak")));

    options.args = {"-m", "f"};
    // From "/" no relative name leads to the file, so finding it shows that the default depends on
    // the program's directory alone.
    options.workingDirectory = "/";
    r = RunProgram(program, options);
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_EQ(r.out, "POLFILE=p\nDBFILE=d\nREPORTFILE=r\nLOCALKEYFILE=l\nSITEKEYFILE=site.key\n\n");
}

// Names relative to a current directory inside a mapped drive: ".." leads
// out of the drive, as it does for the file system.
TEST(KvadminConfig, RelativeNamesFromInsideAMappedDrive)
{
    cAdminDir dir;
    // Resolved first, because the output is compared with full paths and a temporary directory may
    // lie behind a symbolic link.
    const std::string base = std::filesystem::canonical(dir.dir.Path());
    const std::string drive = base + "/drive-d";
    std::filesystem::create_directory(drive);
    dir.dir.WriteFile("cfg.txt", dir.ConfigText());
    // D: is mapped to the directory in which the program runs, so the current directory is the
    // root of that drive and ".." has to leave it.
    cProgramOptions options{.env = {"KORVANE_DRIVES=C=/;D=" + drive}, .workingDirectory = drive};

    options.args = {"-m", "F", "-e", "-c", "../new.cfg", "../cfg.txt"};
    cProgramResult r = dir.Run(options.args, options);
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_EQ(r.out, "Wrote configuration file: " + base + "/new.cfg\n");
    EXPECT_EQ(EncodingOf(base + "/new.cfg"), 1);
    // A ".." that stopped at the root of D: would have put the file here.
    EXPECT_FALSE(Exists(drive + "/new.cfg"));

    // The first name is the configuration to use, the second the file to examine; both take the
    // way out of the drive.
    options.args = {"-m", "e", "-c", "../new.cfg", "../new.cfg"};
    r = dir.Run(options.args, options);
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_NE(r.out.find("File: \"" + DriveForm(base + "/new.cfg") + "\"\n"), std::string::npos) << r.out;
}

TEST(KvadminConfig, PrintFailures)
{
    cAdminDir dir;
    const std::string truncated = dir.Join("truncated.cfg");
    const std::string bytes = ReadFileBytes(dir.config);
    dir.dir.WriteFile("truncated.cfg", bytes.substr(0, bytes.size() - 10));
    std::string altered = bytes;
    // Flips one bit, as from 0x41 to 0x61, so the length stays right and only the content gives
    // the change away.
    altered[altered.size() - 40] ^= 0x20;
    dir.dir.WriteFile("altered.cfg", altered);
    // Makes dir.policy exist. It and dir.site stand for files of another kind, where the others
    // are missing or damaged.
    dir.WritePolicy(dir.policy, "C:/x -> $(ReadOnly);\n", false);
    for (const std::string& path : {dir.Join("missing.cfg"), truncated, dir.Join("altered.cfg"), dir.policy,
                                    dir.site}) {
        SCOPED_TRACE(path);
        const cProgramResult r = dir.Run({"-m", "f", "-c", path});
        EXPECT_EQ(r.exitCode, 1) << r.Describe();
        // No part of the text may come out before the failure is known, even though most of a
        // truncated file is still there.
        EXPECT_EQ(r.out, "");
        const std::string tail = "\n### Configuration file could not be read.\n### Exiting...\n";
        // Must be fatal: with a shorter error text the subtraction below would wrap around and
        // substr would throw.
        ASSERT_GE(r.err.size(), tail.size());
        EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail) << r.err;
    }
}

// A configuration or policy text whose third line holds a byte that is no
// character of the locale: the error names that line, in the C locale and
// in UTF-8, and nothing is written.
TEST(KvadminConfig, AnInvalidCharacterNamesItsLine)
{
    cAdminDir dir;
    const std::string config = dir.Join("new.cfg");
    const std::string configText =
        dir.dir.WriteFile("cfg.txt", "# written by hand\n\nNOTE = caf\xe9\n" + dir.ConfigText());
    // Again the third line, here with a space after the byte.
    const std::string policyText =
        dir.dir.WriteFile("pol.txt", "@@section NTFS\nC:/a -> $(ReadOnly);\nC:/caf\xe9 -> $(ReadOnly);\n");
    const std::string expected =
        ErrorBlock("Character Encoding Error.", {"Input contained an invalid character.", "Line number 3"});
    for (const char* locale : {"LC_ALL=C", "LC_ALL=C.UTF-8"}) {
        // Neither command line gives a passphrase, so the text must be refused before one is
        // needed.
        for (const std::vector<std::string>& args : {std::vector<std::string>{"-m", "F", "-e", "-c", config, configText},
                                                     std::vector<std::string>{"-m", "P", "-c", dir.config, policyText}}) {
            SCOPED_TRACE(std::string(locale) + " " + args[1]);
            const cProgramResult r = dir.Run(args, {.env = {locale}});
            EXPECT_EQ(r.exitCode, 1) << r.Describe();
            EXPECT_EQ(r.err, expected);
        }
    }
    // The targets of both modes: config for F, and for P the policy file of the configuration.
    EXPECT_FALSE(Exists(config));
    EXPECT_FALSE(Exists(dir.policy));
}
