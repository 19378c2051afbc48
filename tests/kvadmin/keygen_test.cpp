// Key generation: the worker thread at every key size and its statuses, the
// checks made before any passphrase is asked, the question before an
// existing key file is replaced and the backup that must succeed first, and
// the passphrases typed at a real terminal or given on the command line,
// where the process's own argument no longer shows them.
#include "tests/kvadmin/kvadmintest.h"
#include "tests/support/terminal.h"

#include "kvadmin/keygenmode.h"

#include "core/coreerrors.h"
#include "core/ntmbs.h"
#include "core/ucs2string.h"
#include "crypto/cryptoerrors.h"
#include "crypto/keyfile.h"
#include "tests/support/faultbackend.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

using namespace kvtest;

namespace {

// There is no line end, because the progress dots and then the completion message continue the
// same line.
const std::string kGenerating = "Generating key (this may take several minutes)...";
const std::string kComplete = "Key generation complete.\n";
const std::string kAdvice = "\n(When selecting a passphrase, keep in mind that good passphrases typically\n"
                            "have upper and lower case letters, digits and punctuation marks, and are\n"
                            "at least 8 characters in length.)\n\n";

// The key file's public key size, and whether the passphrase unseals it.
struct cLoadedKey {
    int bits = 0;
    bool unseals = false;
};
// Reads the key file back independently of the generating code. A wrong passphrase is no error
// here: it shows as unseals being false, while the public key size is still returned.
cLoadedKey LoadKey(const std::string& path, const std::string& passphrase)
{
    cKeyFile keyFile;
    keyFile.LoadFromFile(W(path).c_str());
    std::vector<uint8_t> bytes;
    for (char16_t u : W(passphrase)) {
        bytes.push_back(static_cast<uint8_t>(u >> 8));
        bytes.push_back(static_cast<uint8_t>(u & 0xFF));
    }
    const bool unseals = keyFile.AcquirePrivateKey(bytes.data(), static_cast<int>(bytes.size())) != nullptr;
    return {keyFile.GetPublicKey()->GetKeySize(), unseals};
}

// Returns the permission bits only, so a regular file with st_mode 0100600 gives 0600. A file that
// cannot be examined gives -1, which equals no real mode.
int ModeOf(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

} // namespace

TEST(KvadminKeys, TheWorkerGeneratesEveryKeySize)
{
    StartApp();
    cTempDir dir;
    for (int bits : {256, 512, 1024, 2048}) {
        SCOPED_TRACE(bits);
        const std::string path = dir.Join(std::to_string(bits) + ".key");
        // A new capture for each size, so that the pattern below sees the output of one key only.
        cCapture out(eStream::Out);
        ASSERT_TRUE(GenerateKeyFile(W(path).c_str(), WideToUcs2(u"p\u00e4ss"), bits));
        // The inner replace puts a backslash before the dots and parentheses of the message, so
        // they match literally. The progress dots are optional in this pattern, since a small key
        // may be finished before the first one is due.
        EXPECT_TRUE(std::regex_match(out.Text(), std::regex(std::regex_replace(kGenerating, std::regex("[.()]"), "\\$&") +
                                                            "\\.*Key generation complete\\.\n")))
            << out.Text();
        // The same passphrase, now as UTF-8 where it was UTF-16 above. The non-ASCII letter would
        // expose a conversion that loses or changes characters.
        const cLoadedKey key = LoadKey(path, "p\xc3\xa4ss");
        EXPECT_EQ(key.bits, bits);
        EXPECT_TRUE(key.unseals);
        // The file holds a private key, so only its owner may read or write it.
        EXPECT_EQ(ModeOf(path), 0600);
    }
}

TEST(KvadminKeys, WorkerStatuses)
{
    const auto ok = [] {};
    const auto keyFileError = [] { throw eKeyFileArchive(u"x"); };
    const auto otherError = [] { throw eArchiveWrite(u"x", u""); };
    const auto stdError = [] { throw std::runtime_error("x"); };
    const auto anything = [] { throw 42; };
    // Only eKeyFileArchive thrown by the write step gives KEYGEN_WRITE_FAILED. The same exception
    // from the generate step, or another one from the write step, is a plain KEYGEN_FAILED. The
    // thrown int is not derived from std::exception, so it passes only if the function catches
    // everything.
    const struct {
        std::function<void()> generate, write;
        int32_t status;
    } cases[] = {
        {ok, ok, KEYGEN_OK},
        {keyFileError, ok, KEYGEN_FAILED},
        {ok, keyFileError, KEYGEN_WRITE_FAILED},
        {otherError, ok, KEYGEN_FAILED},
        {ok, otherError, KEYGEN_FAILED},
        {stdError, ok, KEYGEN_FAILED},
        {ok, anything, KEYGEN_FAILED},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(KeyWorkerStatus(cases[i].generate, cases[i].write), cases[i].status) << i;
}

TEST(KvadminKeys, FailuresOfTheWorkerArePrinted)
{
    StartApp();
    cTempDir dir;
    const std::string unwritable = dir.Join("missing/site.key");
    // An empty name leaves two spaces in "key,  not written", since the name is inserted between
    // them. The path in a directory that does not exist gives two messages: first the failed
    // write, then the general one.
    const struct {
        TSTRING name;
        std::string err;
    } cases[] = {
        {u"", "\nError generating key,  not written.\n"},
        {W(unwritable), "\nError: File could not be written to: " + unwritable + "\n\nError generating key, " +
                            unwritable + " not written.\n"},
    };
    for (const auto& c : cases) {
        cCapture out(eStream::Out);
        cCapture err(eStream::Err);
        EXPECT_FALSE(GenerateKeyFile(c.name.c_str(), WideToUcs2(u"x"), 256));
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The opening message is printed before the failure is known.
        EXPECT_EQ(out.Text().rfind(kGenerating, 0), 0u);
        EXPECT_EQ(out.Text().find("complete"), std::string::npos);
        EXPECT_EQ(err.Text(), c.err);
    }
}

TEST(KvadminKeys, NamesOfOneFile)
{
    StartApp();
    cTempDir dir;
    const std::string a = dir.WriteFile("a.key", "a"), b = dir.WriteFile("b.key", "b");
    std::filesystem::create_directory(dir.Join("real"));
    std::filesystem::create_directory_symlink(dir.Join("real"), dir.Join("link"));
    // A hard link has a name of its own but is the same file, so comparing paths as text, even
    // resolved ones, would not be enough.
    std::filesystem::create_hard_link(a, dir.Join("hard.key"));
    std::filesystem::create_symlink(a, dir.Join("soft.key"));
    // For two names that do not exist yet there is no file to compare, so they must be matched by
    // their directory, with links followed, and their last part: real/new.key and link/new.key are
    // one file, real/new.key and link/other.key are not.
    const struct {
        std::string first, second;
        bool same;
    } cases[] = {
        {a, a, true},
        {a, b, false},
        {a, dir.Join("hard.key"), true},
        {a, dir.Join("soft.key"), true},
        {a, dir.Join("new.key"), false},
        {dir.Join("real/new.key"), dir.Join("link/new.key"), true},
        {dir.Join("real/new.key"), dir.Join("real/./new.key"), true},
        {dir.Join("real/new.key"), dir.Join("link/other.key"), false},
        {dir.Join("real/new.key"), dir.Join("new.key"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NameSameFile(W(c.first), W(c.second)), c.same) << c.first << " " << c.second;
}

TEST(KvadminKeys, GeneratesBothKeyFiles)
{
    cTempDir dir;
    const std::vector<std::string> env = SandboxEnvironment(dir.Path());
    // The key names are relative and land in the working directory. One passphrase is given by its
    // short switch and the other by its long one.
    const cProgramResult r = RunProgram(KV_PROGRAM_KVADMIN,
                                        {.args = {"--generate-keys", "-S", "site.key", "-L", "local.key", "-Q",
                                                  "site secret", "--local-passphrase", "local secret"},
                                         .env = env, .workingDirectory = dir.Path()});
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    // The whole output must be two such lines, one for each key. After the three dots of the
    // message at least one more is required, so here, unlike in the test of the worker, progress
    // has to be visible.
    EXPECT_TRUE(std::regex_match(r.out, std::regex("(Generating key \\(this may take several minutes\\)\\.\\.\\.\\.+"
                                                   "Key generation complete\\.\n){2}")))
        << r.out;
    EXPECT_EQ(r.err, "");
    const cLoadedKey site = LoadKey(dir.Join("site.key"), "site secret");
    const cLoadedKey local = LoadKey(dir.Join("local.key"), "local secret");
    EXPECT_EQ(site.bits, kGeneratedKeyBits);
    EXPECT_TRUE(site.unseals);
    EXPECT_TRUE(local.unseals);
    // Each file must open with its own passphrase only; this would fail if one passphrase had been
    // used for both.
    EXPECT_FALSE(LoadKey(dir.Join("local.key"), "site secret").unseals);
    EXPECT_EQ(ModeOf(dir.Join("site.key")), 0600);
    EXPECT_EQ(ModeOf(dir.Join("local.key")), 0600);
}

TEST(KvadminKeys, ChecksBeforeAnyPassphrase)
{
    cTempDir dir;
    std::filesystem::create_directory(dir.Join("real"));
    std::filesystem::create_directory_symlink(dir.Join("real"), dir.Join("link"));
    const std::string existing = dir.WriteFile("existing.key", "old");
    std::filesystem::create_hard_link(existing, dir.Join("hard.key"));
    const std::string identical = "Site and local key filenames may not be identical.";
    // The second case shows that a missing key file is reported before a passphrase without one,
    // and the third that an empty name counts as none. The last three name one file in different
    // ways: by the same text, through a linked directory and by a hard link, where one path is
    // relative and the other absolute.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"-m", "G"}, "Site or local key file must be specified."},
        {{"-m", "G", "-v", "-Q", "x"}, "Site or local key file must be specified."},
        {{"-m", "G", "-S", ""}, "Site or local key file must be specified."},
        {{"-m", "G", "-L", "l.key", "-Q", "x"}, "Site passphrase was specified without corresponding site keyfile."},
        {{"-m", "G", "-S", "s.key", "-P", "x"},
         "Local passphrase was specified without corresponding local keyfile."},
        {{"-m", "G", "-S", "same.key", "-L", "same.key"}, identical},
        {{"-m", "G", "-S", "real/new.key", "-L", "link/new.key"}, identical},
        {{"-m", "G", "-S", "existing.key", "-L", dir.Join("hard.key")}, identical},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const cProgramResult r = RunProgram(KV_PROGRAM_KVADMIN, {.args = c.args,
                                                                 .env = SandboxEnvironment(dir.Path()),
                                                                 .workingDirectory = dir.Path()});
        EXPECT_EQ(r.exitCode, 1) << r.Describe();
        // Both the advice and the prompts contain this word, so its absence shows that the check
        // came first.
        EXPECT_EQ(r.out.find("passphrase"), std::string::npos) << r.out;
        // The block is searched for, not compared whole, because the case with -v has the version
        // banner on standard error as well.
        EXPECT_NE(r.err.find(ErrorBlock("Command line error.", {c.message})), std::string::npos) << r.err;
    }
    EXPECT_FALSE(Exists(dir.Join("real/new.key")));
    // The refused runs must not have touched a key file that was already there.
    EXPECT_EQ(ReadFileBytes(existing), "old");
}

TEST(KvadminKeys, AnExistingKeyFileIsReplacedOnlyWhenAllowedAndBackedUp)
{
    cTempDir dir;
    const std::string key = dir.Join("site.key");
    const std::vector<std::string> args{"-m", "G", "-S", key, "-Q", "new pass"};
    const std::vector<std::string> env = SandboxEnvironment(dir.Path());
    // The first run finds no file, so it asks nothing and creates the key that the later runs try
    // to replace.
    ASSERT_EQ(RunProgram(KV_PROGRAM_KVADMIN, {.args = args, .env = env}).exitCode, 0);
    const std::string old = ReadFileBytes(key);
    const std::string question = "The site key file: \"" + key + "\" exists. Overwrite (Y/N)? ";

    // No, and the end of input, leave it.
    for (const char* answer : {"n\n", ""}) {
        // An empty input is the end of input at once. It must count as a refusal, or an unattended
        // run would overwrite the key.
        const cProgramResult r = RunProgram(KV_PROGRAM_KVADMIN, {.args = args, .env = env, .input = answer});
        EXPECT_EQ(r.exitCode, 1) << r.Describe();
        EXPECT_EQ(r.out.rfind(question, 0), 0u) << r.out;
        EXPECT_EQ(ReadFileBytes(key), old);
        // The backup is made only after a yes, so a refusal leaves nothing behind.
        EXPECT_FALSE(Exists(key + ".bak"));
    }

    // A backup that cannot be made keeps the only copy of the old key.
    std::filesystem::create_directory(key + ".bak");
    // A directory now occupies the backup's name, so the backup fails although the answer was yes.
    // The key must then stay as it is, byte for byte.
    cProgramResult r = RunProgram(KV_PROGRAM_KVADMIN, {.args = args, .env = env, .input = "y\n"});
    EXPECT_EQ(r.exitCode, 1) << r.Describe();
    EXPECT_EQ(Unwrapped(r.err), "Error: File Backup Failed. Error backing up \"" + key + "\" to \"" + key +
                                    ".bak\". Exiting...");
    EXPECT_EQ(ReadFileBytes(key), old);
    // Clears the name again, so that the next run can make its backup.
    std::filesystem::remove(key + ".bak");

    // "maybe" is neither yes nor no and brings the question up again. The second answer is
    // accepted in spite of the space in front of it.
    r = RunProgram(KV_PROGRAM_KVADMIN, {.args = args, .env = env, .input = "maybe\n yes\n"});
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    // The input does not come from a terminal, so nothing echoes the answers and the two questions
    // stand directly next to each other.
    EXPECT_EQ(r.out.rfind(question + question + kGenerating, 0), 0u) << r.out;
    // The backup must hold exactly the old bytes, since it is the only way back to data protected
    // with the old key.
    EXPECT_EQ(ReadFileBytes(key + ".bak"), old);
    EXPECT_NE(ReadFileBytes(key), old);
    EXPECT_TRUE(LoadKey(key, "new pass").unseals);
}

TEST(KvadminKeys, AKeyFileThatMayNotBeWritten)
{
    cTempDir dir;
    const std::string locked = dir.Join("locked");
    std::filesystem::create_directory(locked);
    // Read and search permission without write: the directory can be entered, but no file can be
    // created in it.
    chmod(locked.c_str(), 0500);
    // No passphrase is given, so a run that got past the check would print the advice and ask for
    // one. The superuser is not bound by permission bits, hence the request for a child to which
    // file modes apply.
    const cProgramResult r = RunProgram(KV_PROGRAM_KVADMIN, {.args = {"-m", "G", "-S", dir.Join("site.key"), "-L",
                                                                      locked + "/local.key"},
                                                             .env = SandboxEnvironment(dir.Path()),
                                                             .fileModesApply = true});
    // Put back before the checks, because entries of a directory without write permission cannot
    // be deleted.
    chmod(locked.c_str(), 0700);
    EXPECT_EQ(r.exitCode, 1) << r.Describe();
    EXPECT_EQ(r.out, ""); // no advice, no prompt
    EXPECT_TRUE(Unwrapped(r.err).starts_with(
        Unwrapped("### Error: File could not be opened for writing.\n### Filename: " + locked + "/local.key")))
        << r.err;
    // The site key could have been written, but both files are checked before either is generated,
    // so one bad path must not leave half a pair.
    EXPECT_FALSE(Exists(dir.Join("site.key")));
}

// The passphrases typed at the terminal without echo, in this process (a
// child on a pseudo-terminal): three confirmations that differ write nothing.
TEST(KvadminKeys, ThreeMismatchedConfirmations)
{
    cTempDir dir;
    const std::string key = dir.Join("site.key");
    StartApp();
    cTerminalChild child([&] { return CallKvadmin({"-m", "G", "-S", key}); });
    ASSERT_TRUE(child.Started());
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(child.WaitFor("Enter the site keyfile passphrase:"));
        // The text must not arrive before the child has turned echo off, or the terminal would
        // show it and the search for "one" below would fail.
        child.TypeWhenReading("one\n");
        ASSERT_TRUE(child.WaitFor("Verify the site keyfile passphrase:"));
        child.TypeWhenReading("two\n");
        ASSERT_TRUE(child.WaitFor("Incorrect site passphrase.\r\n"));
    }
    EXPECT_EQ(ExitCode(child.Wait()), 1);
    // Echo must be on again after a failed run too, or the user's shell would be left typing
    // blind.
    EXPECT_TRUE(child.EchoOn());
    // The advice once, before the first prompt; nothing after the third
    // mismatch.
    const std::string out = child.Output();
    // The terminal turns each line end into a carriage return and a line feed, so the expected
    // texts here carry both.
    EXPECT_EQ(out.rfind("\r\n(When selecting a passphrase", 0), 0u) << out;
    // The output must end with the message, which rules out a fourth prompt. The subtraction
    // cannot go below zero, as the loop has already seen this text in the output.
    EXPECT_EQ(out.substr(out.size() - std::string("Incorrect site passphrase.\r\n").size()),
              "Incorrect site passphrase.\r\n");
    EXPECT_EQ(out.find("one"), std::string::npos); // no echo
    EXPECT_FALSE(Exists(key));
}

// The real program at a terminal: the site passphrase given with -Q is gone
// from the process's arguments while the local one is typed; at -s no
// advice and no dots, but the prompts.
TEST(KvadminKeys, ThePassphrasesOfARealRun)
{
    cTempDir dir;
    const std::string site = dir.Join("site.key"), local = dir.Join("local.key");
    cTerminalChild child(KV_PROGRAM_KVADMIN, {"-m", "G", "-s", "-S", site, "-Q", "site-secret-word", "-L", local},
                         SandboxEnvironment(dir.Path()));
    ASSERT_TRUE(child.Started());
    // At this prompt the program has dealt with its command line and is waiting for input, so its
    // arguments can be read while it is certain to be running.
    ASSERT_TRUE(child.WaitFor("Enter the local keyfile passphrase:"));
    // On Linux this file shows the process's argument memory as it is now, with a zero byte after
    // each argument, so an argument overwritten by the program no longer appears.
    std::ifstream cmdline("/proc/" + std::to_string(child.Pid()) + "/cmdline", std::ios::binary);
    const std::string arguments((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    // The explicit length keeps the zero byte in the search text, so -Q is found as a complete
    // argument. This also proves that the arguments were really read; with an empty result the
    // next check would pass without showing anything.
    EXPECT_NE(arguments.find(std::string("-Q\0", 3)), std::string::npos);
    EXPECT_EQ(arguments.find("secret"), std::string::npos);
    // The passphrase contains a space, so the whole line has to be taken and not just its first
    // word.
    child.TypeWhenReading("local words\n");
    ASSERT_TRUE(child.WaitFor("Verify the local keyfile passphrase:"));
    child.TypeWhenReading("local words\n");
    EXPECT_EQ(ExitCode(child.Wait()), 0) << child.Output();
    // Compared whole: no advice, no progress or completion message, and no trace of the typed
    // passphrase.
    EXPECT_EQ(child.Output(), "Enter the local keyfile passphrase:\r\nVerify the local keyfile passphrase:\r\n");
    // The passphrase was erased from the arguments but must have been kept for sealing, so the
    // site key still has to open with it.
    EXPECT_TRUE(LoadKey(site, "site-secret-word").unseals);
    EXPECT_TRUE(LoadKey(local, "local words").unseals);
}
