// korvane's two small modes as a user runs them: help with its mode words,
// and the test message over a real SMTP server on loopback, through a mail
// program of the test's own, and to a server that is not there.
#include "tests/korvane/korvanetest.h"
#include "tests/korvane/mailpeers.h"
#include "tests/korvane/mailtestutil.h"

#include "korvane/korvanepackage.h"

#include <gtest/gtest.h>

using namespace kvtest;

namespace {

const std::string kHead = "korvane: File integrity assessment application.\n\n"
                          "Korvane(R) 2.2.1.106 for Windows NT 4.0\n\n"
                          "Copyright (C) 1998-2000 The Korvane developers.  All rights reserved.\n";

std::string Usage(int id) { return N(KorvaneString(id)); }

std::string InitError(const std::string& text)
{
    // Each line of the error carries the ### prefix, but the closing hint does not. The whole text
    // is compared, so a changed line end shows up too.
    return "### Error: Korvane initialization error.\n### " + text + "\n### Exiting...\nUse --help to get help.\n";
}

} // namespace

TEST(KorvaneHelp, ModeWordsAndTheirUsage)
{
    cTempDir sandbox;
    // The expected usages are taken from the package itself, so the table below checks which
    // usages are printed and in what order, not their wording.
    const std::string init = Usage(STR_KV_USAGE_DBINIT), check = Usage(STR_KV_USAGE_CHECK),
                      update = Usage(STR_KV_USAGE_UPDATE), policy = Usage(STR_KV_USAGE_POLUPDATE),
                      test = Usage(STR_KV_USAGE_TEST);
    // With "all" the order is fixed as init, check, update, policy, test, and an unknown word
    // beside it draws no warning. Without it an unknown word is warned about on standard error and
    // leaves an empty line on standard output before the usages. The words explore and --verify
    // give neither a usage nor a warning.
    const struct {
        std::vector<std::string> args;
        std::string out, err;
    } cases[] = {
        {{"--help"}, kHead + Usage(STR_KV_USAGE_GENERAL), ""},
        {{"-?"}, kHead + Usage(STR_KV_USAGE_GENERAL), ""},
        // In the names' order, each mode once.
        {{"--help", "check", "init"}, kHead + check + init, ""},
        {{"--help", "init", "i", "--init"}, kHead + init, ""},
        {{"--help", "--test", "-c"}, kHead + check + test, ""},
        {{"--help", "-m", "u", "-m", "p", "update-policy"}, kHead + policy + update, ""},
        {{"--help", "all", "bogus"}, kHead + init + check + update + policy + test, ""},
        {{"--help", "explore", "--verify"}, kHead, ""},
        {{"--help", "bogus", "t"}, kHead + "\n" + test,
         "### Warning: Invalid mode parameter to help: \n### bogus\n### Continuing...\n"},
        // A mode's own help.
        {{"--update", "--help"}, kHead + update, ""},
        {{"-m", "p", "-?", "new.txt"}, kHead + policy, ""},
        {{"-m", "t", "--help"}, kHead + test, ""},
    };
    for (const auto& c : cases) {
        const cProgramResult r =
            RunProgram(KV_PROGRAM_KORVANE, {.args = c.args, .env = SandboxEnvironment(sandbox.Path())});
        // Help ends with 8 even when it printed all that was asked for, so a caller cannot use the
        // exit code to tell it from an error.
        EXPECT_EQ(r.exitCode, 8) << r.Describe();
        EXPECT_EQ(r.out, c.out) << r.Describe();
        EXPECT_EQ(r.err, c.err) << r.Describe();
    }
}

TEST(KorvaneTestMode, SettingsItRefuses)
{
    cSite site;
    // A missing --email is refused in two ways: -m t fails in the mode's own setup with "No test
    // area specified.", while --test fails with the missing-parameter error. The email cases that
    // follow supply an address, so that the mail method is what gets refused.
    const struct {
        std::string config;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {"MAILMETHOD=SMTP\n", {"-m", "t"}, InitError("No test area specified.")},
        {"", {"--test", "-e", "a@example.com"}, InitError("No mail method specified in configuration file.")},
        {"MAILMETHOD=FAX\n", {"--test", "-e", "a@example.com"},
         InitError("Invalid mail method in configuration file.")},
        {"MAILMETHOD=SMTP\n", {"--test"},
         "### Error: Command line parameter missing.\n### The switch --test requires --email.\n### Exiting...\n"
         "Use --help to get help.\n"},
    };
    for (const auto& c : cases) {
        // One site serves all cases, so the configuration is replaced before each run.
        site.WriteConfig(c.config);
        const cProgramResult r = site.Run(c.args);
        EXPECT_EQ(r.exitCode, 8) << r.Describe();
        // Nothing on standard output means that the refusal came before the line announcing the
        // test message.
        EXPECT_EQ(r.out, "") << r.Describe();
        EXPECT_EQ(r.err, c.err) << r.Describe();
    }
}

TEST(KorvaneTestMode, SendsTheTestMessage)
{
    cSmtpTestServer server;
    KV_REQUIRE_SMTP_SERVER(server);
    // The server is created first because its port is only known then, and the configuration has
    // to carry it.
    cSite site("MAILMETHOD=SMTP\nSMTPHOST=127.0.0.1\nSMTPPORT=" + std::to_string(server.Port()) + "\n");
    const cProgramResult r = site.Run({"--test", "--email", "admin@example.com"});
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_EQ(r.out, "Sending a test message to: admin@example.com\n");
    EXPECT_EQ(r.err, "");
    const std::vector<cReceivedMail> mail = server.Messages();
    // Ends the test when the count is wrong, since the lines below index the first message.
    ASSERT_EQ(mail.size(), 1u);
    EXPECT_EQ(mail[0].rcptTo, std::vector<std::string>{"admin@example.com"});
    EXPECT_EQ(MailHeader(mail[0].content, "Subject"), "Test email message from Korvane");
    EXPECT_NE(mail[0].content.find("If you receive this message, email notification from korvane is working "
                                   "correctly."),
              std::string::npos)
        << mail[0].content;

    // Through the mail program.
    cRecordingProgram program(site.Dir());
    // The same site is switched to the other mail method; nothing of the SMTP settings remains in
    // the file.
    site.WriteConfig("MAILMETHOD=SENDMAIL\nMAILPROGRAM=" + program.Path() + "\n");
    const cProgramResult piped = site.Run({"-m", "t", "-e", "admin@example.com"});
    EXPECT_EQ(piped.exitCode, 0) << piped.Describe();
    // The program is given the message on its input, so the address is looked up in the To header
    // and not in an envelope as with SMTP.
    EXPECT_EQ(MailHeader(program.Input(), "To"), "admin@example.com");
}

TEST(KorvaneTestMode, AMessageThatFailsStillExitsWithZero)
{
    // The port has no listener, so the connection attempt fails without any server being involved.
    cSite site("MAILMETHOD=SMTP\nSMTPHOST=127.0.0.1\nSMTPPORT=" + std::to_string(FreeLoopbackPort()) + "\n");
    const cProgramResult r = site.Run({"--test", "-e", "admin@example.com"});
    // The exit code is 0 as for a message that was sent, so only standard error tells the two
    // apart.
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_EQ(r.out, "Sending a test message to: admin@example.com\n");
    // Only the start and the end are compared, which leaves room for the lines between them.
    EXPECT_TRUE(r.err.starts_with("### Error: The SMTP connection could not be established.\n")) << r.err;
    EXPECT_TRUE(r.err.ends_with("### Exiting...\nEmail test failed.\n")) << r.err;

    // A mail program that fails.
    cRecordingProgram program(site.Dir(), 1);
    site.WriteConfig("MAILMETHOD=SENDMAIL\nMAILPROGRAM=" + program.Path() + "\n");
    const cProgramResult piped = site.Run({"--test", "-e", "admin@example.com"});
    EXPECT_EQ(piped.exitCode, 0) << piped.Describe();
    EXPECT_TRUE(piped.err.ends_with("Email test failed.\n")) << piped.err;
}
