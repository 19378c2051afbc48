// The policy-file modes: a plain policy checked, written signed or unsigned
// as the configured policy file and printed back unchanged; a policy that
// does not parse, a wrong passphrase or a failed backup leave the old policy
// file as it was.
#include "tests/kvadmin/kvadmintest.h"

#include "app/kvutil.h"
#include "crypto/keyfile.h"
#include "tests/support/faultbackend.h"
#include "tests/support/terminal.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace kvtest;

namespace {

// Ends with its own newline; the tool adds another when printing, hence the kPolicy + "\n" in the
// expectations.
const std::string kPolicy = "# the data\n"
                            "C:/data -> $(ReadOnly) (rulename = data, severity = 100);\n"
                            "!C:/data/tmp;\n";

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

} // namespace

TEST(KvadminPolicy, UnsignedPolicyRoundTripsByteForByte)
{
    cAdminDir dir;
    // UTF-8 letters, a tab and a control character show that storing keeps every byte. The literal
    // is split before "e" because e is a hexadecimal digit and would otherwise be read as part of
    // the \x9f escape.
    const std::string text = "# gr\xc3\xbc\xc3\x9f" "e\tand a tab\n" + kPolicy + "# \x01 end\n";
    const std::string plain = dir.dir.WriteFile("pol.txt", text);
    // With -e the policy is written unsigned, so the run needs no passphrase.
    const cProgramResult create = dir.Run({"-m", "P", "-e", "-c", dir.config, plain});
    EXPECT_EQ(create.exitCode, 0) << create.Describe();
    EXPECT_EQ(create.out, "Wrote policy file: " + dir.policy + "\n");
    EXPECT_EQ(create.err, "");
    EXPECT_EQ(EncodingOf(dir.policy), 1);
    std::string stored;
    cKVUtil::LoadPolicyText(W(dir.policy), stored, nullptr);
    EXPECT_EQ(stored, text);

    const cProgramResult print = dir.Run({"--print-polfile", "-c", dir.config});
    EXPECT_EQ(print.exitCode, 0) << print.Describe();
    std::string shown = text;
    // Printing changes just the control character: the one byte becomes the six characters \x0001,
    // while the tab and the UTF-8 letters come out as they are.
    shown.replace(shown.find('\x01'), 1, "\\x0001");
    EXPECT_EQ(print.out, shown + "\n");
    EXPECT_EQ(print.err, ErrorBlock("Policy file is unencrypted.", {}, true, false));
}

TEST(KvadminPolicy, SignedPolicyIsVerifiedWhenPrinted)
{
    cAdminDir dir;
    const std::string plain = dir.dir.WriteFile("pol.txt", kPolicy);
    const std::string other = dir.Join("other.kvp");
    // The -p switch wins over POLFILE in the configuration, so the policy goes to other.kvp and
    // dir.policy is not involved.
    const cProgramResult create =
        dir.Run({"--create-polfile", "-c", dir.config, "-p", other, "--site-passphrase", "site pass", plain});
    EXPECT_EQ(create.exitCode, 0) << create.Describe();
    EXPECT_EQ(create.out, "Wrote policy file: " + other + "\n");
    // A signed file has encoding 2, where the unsigned one in the test above has 1.
    EXPECT_EQ(EncodingOf(other), 2);

    const cProgramResult print = dir.Run({"-m", "p", "-c", dir.config, "-p", other});
    EXPECT_EQ(print.exitCode, 0) << print.Describe();
    EXPECT_EQ(print.out, kPolicy + "\n");
    EXPECT_EQ(print.err, "");

    // Printed with another site key, the signature does not verify.
    const cProgramResult wrongKey = dir.Run({"-m", "p", "-c", dir.config, "-p", other, "-S", dir.other});
    EXPECT_EQ(wrongKey.exitCode, 1) << wrongKey.Describe();
    // None of the text may reach standard output when the signature fails, so verification has to
    // come before printing.
    EXPECT_EQ(wrongKey.out, "");
    EXPECT_NE(wrongKey.err.find("### Error: File could not be decrypted."), std::string::npos) << wrongKey.err;
}

TEST(KvadminPolicy, ASyntaxErrorLeavesThePolicyFileAlone)
{
    cAdminDir dir;
    dir.WritePolicy(dir.policy, kPolicy, true);
    const std::string old = ReadFileBytes(dir.policy);
    // The first line is valid and the second is not, so the reported line number has to come from
    // the parser's position. No passphrase is given either: the text is checked before one is
    // needed.
    const std::string plain = dir.dir.WriteFile("pol.txt", "C:/data -> $(ReadOnly);\nC:/other -> ;;\n");
    const cProgramResult r = dir.Run({"-m", "P", "-c", dir.config, plain});
    EXPECT_EQ(r.exitCode, 1) << r.Describe();
    EXPECT_EQ(r.out, "The policy file was not altered.\n");
    EXPECT_EQ(r.err, ErrorBlock("Policy file parsing problem.", {"Syntax error: Line number 2"}));
    EXPECT_EQ(ReadFileBytes(dir.policy), old);
    // The backup belongs to the replacing step, which a policy that fails the check does not
    // reach.
    EXPECT_FALSE(Exists(dir.policy + ".bak"));
}

// A POSIX path is refused, shown as written with the drive form it takes.
TEST(KvadminPolicy, APosixPathIsToldItsDriveForm)
{
    cAdminDir dir;
    const std::string plain = dir.dir.WriteFile("pol.txt", "/etc -> $(ReadOnly);\n");
    const cProgramResult r = dir.Run({"-m", "P", "-c", dir.config, plain}, {.env = {"KORVANE_DRIVES="}});
    EXPECT_EQ(r.exitCode, 1) << r.Describe();
    EXPECT_EQ(r.out, "The policy file was not altered.\n");
    EXPECT_EQ(r.err, ErrorBlock("Relative paths are not allowed in the policy file.",
                                {"/etc: Line number 1", "A name takes drive form here: C:/etc"}));
    // The directory starts without a policy file, so a refused text must not create one.
    EXPECT_FALSE(Exists(dir.policy));
}

// The check passes what the main program refuses to run: the tool says so
// and writes the policy all the same.
TEST(KvadminPolicy, PoliciesTheMainProgramWouldRefuse)
{
    cAdminDir dir;
    const struct {
        const char* text;
        std::string warning;
    } cases[] = {
        {"# nothing yet\n", ErrorBlock("No rules specified in policy file.", {}, true)},
        {"C:/data -> $(ReadOnly);\n@@error \"not finished\"\n", "### Warning: Policy file parsing problem.\n"},
    };
    // Both cases share one directory, so the second run replaces the policy written by the first.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string plain = dir.dir.WriteFile("pol.txt", c.text);
        const cProgramResult r = dir.Run({"-m", "P", "-e", "-c", dir.config, plain});
        EXPECT_EQ(r.exitCode, 0) << r.Describe();
        EXPECT_EQ(r.out, "Wrote policy file: " + dir.policy + "\n");
        // Compares just the start of the output. The first case expects a complete block with its
        // closing line; the second stops after the heading because details follow it.
        EXPECT_EQ(r.err.compare(0, c.warning.size(), c.warning), 0) << r.err;
        std::string stored;
        cKVUtil::LoadPolicyText(W(dir.policy), stored, nullptr);
        EXPECT_EQ(stored, c.text);
    }
}

TEST(KvadminPolicy, ReplacingThePolicyKeepsABackup)
{
    cAdminDir dir;
    // Must exist before the tool is entered in this process: it makes the delay before unsealing
    // the key instant and records it in sleeps. A run through dir.Run would be a separate process,
    // out of its reach.
    cFakeSystemBackend system;
    dir.WritePolicy(dir.policy, kPolicy, true);
    const std::string old = ReadFileBytes(dir.policy);
    const std::string plain = dir.dir.WriteFile("pol.txt", "C:/new -> $(ReadOnly);\n");
    const cKvadminResult r = RunKvadminHere({"-m", "P", "-c", dir.config, "-Q", "site pass", plain});
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    // A list with the single element 2000, not 2000 elements: one passphrase tried means one
    // delay.
    EXPECT_EQ(system.sleeps, std::vector<DWORD>{2000});
    EXPECT_EQ(ReadFileBytes(dir.policy + ".bak"), old);
    std::string stored;
    // The new file is signed, so it is loaded with the public half of the site key, where the
    // unsigned files above are loaded with null.
    cKVUtil::LoadPolicyText(W(dir.policy), stored, TestKey("site").keyFile->GetPublicKey());
    EXPECT_EQ(stored, "C:/new -> $(ReadOnly);\n");
}

TEST(KvadminPolicy, AWrongPassphraseOrAFailedBackupChangesNothing)
{
    cAdminDir dir;
    cFakeSystemBackend system;
    dir.WritePolicy(dir.policy, kPolicy, true);
    const std::string old = ReadFileBytes(dir.policy);
    const std::string plain = dir.dir.WriteFile("pol.txt", "C:/new -> $(ReadOnly);\n");

    // One letter short of the right passphrase. Given by switch, a wrong passphrase ends the run
    // with an error at once, unlike at the terminal, where three attempts are allowed.
    const cKvadminResult wrong = RunKvadminHere({"-m", "P", "-c", dir.config, "-Q", "site pas", plain});
    EXPECT_EQ(wrong.exitCode, 1) << wrong.Describe();
    EXPECT_EQ(wrong.err, ErrorBlock("Incorrect site passphrase.", {}));
    EXPECT_EQ(ReadFileBytes(dir.policy), old);
    // The passphrase has to be accepted before the old policy is backed up.
    EXPECT_FALSE(Exists(dir.policy + ".bak"));

    // A directory standing at the backup's name makes the backup fail even with the right
    // passphrase. It is created after the first run, whose check requires that name to be free.
    std::filesystem::create_directory(dir.policy + ".bak");
    const cKvadminResult backup = RunKvadminHere({"-m", "P", "-c", dir.config, "-Q", "site pass", plain});
    EXPECT_EQ(backup.exitCode, 1) << backup.Describe();
    EXPECT_NE(backup.err.find("### Error: File Backup Failed.\n"), std::string::npos) << backup.err;
    // A failed backup has to stop the run before the old policy is overwritten, or no copy of it
    // would be left.
    EXPECT_EQ(ReadFileBytes(dir.policy), old);
}

TEST(KvadminPolicy, PrintFailures)
{
    cAdminDir dir;
    // A report is a valid data file of another kind, so this case differs from the missing file
    // beside it in the loop.
    dir.WriteReport(dir.report, false);
    // Not a policy file, or none at all: the cause and the tool's line, once.
    for (const std::string& path : {dir.report, dir.Join("missing.kvp")}) {
        SCOPED_TRACE(path);
        const cProgramResult r = dir.Run({"-m", "p", "-c", dir.config, "-p", path});
        EXPECT_EQ(r.exitCode, 1) << r.Describe();
        EXPECT_EQ(r.out, "");
        const std::string tail = "### Unable to print policy file.\n### Exiting...\n";
        // Guards the subtraction below: with output shorter than the tail it would wrap around and
        // substr would throw.
        ASSERT_GE(r.err.size(), tail.size()) << r.err;
        EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail) << r.err;
        // The search starts at position 1 to pass over the heading that opens the output; a match
        // further on would mean the failure was reported twice.
        EXPECT_EQ(r.err.find("### Error", 1), std::string::npos) << r.err;
    }
    // A damaged body.
    dir.WritePolicy(dir.policy, kPolicy, true);
    std::string bytes = ReadFileBytes(dir.policy);
    // pol.kvp is dir.policy itself, rewritten without its last 20 bytes, so the damage is at the
    // end of the file and its start is unchanged.
    dir.dir.WriteFile("pol.kvp", bytes.substr(0, bytes.size() - 20));
    const cProgramResult r = dir.Run({"-m", "p", "-c", dir.config});
    EXPECT_EQ(r.exitCode, 1) << r.Describe();
    EXPECT_EQ(r.out, "");
    // The reporter breaks long lines, which could split the path, so the text is unwrapped before
    // the search.
    EXPECT_NE(Unwrapped(r.err).find("Filename: " + dir.policy), std::string::npos) << r.err;
}

// A configuration that is not signed, or signed with another site key, is
// reported and the mode goes on.
TEST(KvadminPolicy, TheConfigurationIsCheckedAgainstTheSiteKey)
{
    cAdminDir dir;
    dir.WritePolicy(dir.policy, kPolicy, true);
    const std::string unsignedConfig = dir.Join("plain.cfg");
    dir.WriteConfig(unsignedConfig, dir.ConfigText(), false);
    // The policy is signed with the site key, so it still verifies and prints although the
    // configuration carries no signature.
    cProgramResult r = dir.Run({"-m", "p", "-c", unsignedConfig});
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_EQ(r.err, ErrorBlock("Config file is unencrypted.", {}, true, false));
    EXPECT_EQ(r.out, kPolicy + "\n");

    const std::string otherConfig = dir.Join("other.cfg");
    // The text still names the site key file, but the signature is made with the other key; that
    // disagreement is what the warning reports.
    dir.WriteConfig(otherConfig, dir.ConfigText(), true, "other");
    r = dir.Run({"-m", "p", "-c", otherConfig});
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    // Unwrapped joins the block into one line without its "###" marks, so the expected text does
    // not depend on where the long paths were broken.
    EXPECT_EQ(Unwrapped(r.err), "Warning: Config file site key mismatch. The config file \"" + otherConfig +
                                    "\" is not encrypted with the current keyfile \"" + dir.site +
                                    "\". Continuing...");
}

// The site passphrase typed at the terminal without echo (in a child of this
// process on a pseudo-terminal, the delays instant): two wrong ones and the
// right one write the policy; three wrong ones end the run silently and
// leave the policy file alone.
TEST(KvadminPolicy, PassphraseTypedAtTheTerminal)
{
    cAdminDir dir;
    dir.WritePolicy(dir.policy, kPolicy, true);
    const std::string old = ReadFileBytes(dir.policy);
    const std::string plain = dir.dir.WriteFile("pol.txt", "C:/new -> $(ReadOnly);\n");
    const std::string prompt = "Please enter your site passphrase: ";
    // The failing round goes first: it needs the old policy in place afterwards, and the
    // succeeding round then finds that same file to back up.
    for (bool right : {false, true}) {
        SCOPED_TRACE(right);
        cTerminalChild child([&] {
            // Created inside the child, since that is the process in which the tool asks for its
            // delays.
            cFakeSystemBackend system;
            return CallKvadmin({"-m", "P", "-c", dir.config, plain});
        });
        for (int attempt = 0; attempt < 3; ++attempt) {
            ASSERT_TRUE(child.WaitFor(prompt));
            // Typing waits until the tool is reading. Text sent while echo was still on would show
            // up in the output and fail the search for "not it" below. In the right round,
            // attempts 0 and 1 are wrong and attempt 2 is accepted.
            child.TypeWhenReading(right && attempt == 2 ? "site pass\n" : "not it\n");
        }
        const int code = ExitCode(child.Wait());
        // Echo has to be restored on both ways out, after success and after the third wrong
        // passphrase.
        EXPECT_TRUE(child.EchoOn());
        EXPECT_EQ(child.Output().find("not it"), std::string::npos);
        if (right) {
            EXPECT_EQ(code, 0) << child.Output();
            EXPECT_EQ(ReadFileBytes(dir.policy + ".bak"), old);
        } else {
            EXPECT_EQ(code, 1) << child.Output();
            // Running out of attempts gives exit code 1 but no error block, unlike a wrong
            // passphrase given with -Q.
            EXPECT_EQ(child.Output().find("###"), std::string::npos) << child.Output();
            EXPECT_EQ(ReadFileBytes(dir.policy), old);
        }
    }
}
