// korvane's reporting beyond the console, run as real processes: the check
// mailing its report (-M) over SMTP to a real server on loopback and through
// the mail program, and the events of init and check on the system log
// socket with the event source's registration.
#include "korvane/eventlogentry.h"

#include "platform/win32registry.h"
#include "platform/win32resource.h"
#include "tests/korvane/korvanetest.h"
#include "tests/korvane/logsocket.h"
#include "tests/korvane/mailpeers.h"
#include "tests/korvane/mailtestutil.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

using namespace kvtest;

namespace {

void WriteFile(const std::string& path, const std::string& bytes)
{
    // The stream is a temporary, so it is flushed and closed at the end of this statement, and a
    // program started next reads the complete file. Old content is replaced.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A site over a tree of its own whose policy has two rules: "tree" over
// the tree, mailed to the first address list, and "hi" over tree/hi,
// mailed to the second.
class Reporting : public testing::Test {
protected:
    // change.txt is rewritten and a file is added under hi after the database is made; keep.txt
    // and hi/h.txt stay as they are. The directory hi has to exist before a file can be opened in
    // it.
    void SetUp() override
    {
        WriteFile(tree.Join("keep.txt"), "keep\n");
        WriteFile(tree.Join("change.txt"), "before\n");
        ::mkdir(tree.Join("hi").c_str(), 0755);
        WriteFile(tree.Join("hi/h.txt"), "h\n");
    }

    void WritePolicy(const std::string& treeMail, const std::string& hiMail) const
    {
        // Without addresses the emailto attribute is left out altogether: attrs("hi", 100, "")
        // gives (rulename = hi, severity = 100).
        auto attrs = [](const std::string& name, int severity, const std::string& mail) {
            return "(rulename = " + name + ", severity = " + std::to_string(severity)
                   + (mail.empty() ? "" : ", emailto = \"" + mail + "\"") + ")";
        };
        // The second start point lies inside the first, and the objects below hi count under the
        // rule "hi" and not under "tree". The tests rely on this to tell the two rules' mails
        // apart.
        const std::string root = "C:" + tree.Path();
        site.WritePolicy("@@section NTFS\n" + root + " -> $(IgnoreNone) -&access " + attrs("tree", 50, treeMail)
                         + ";\n" + root + "/hi -> $(IgnoreNone) -&access " + attrs("hi", 100, hiMail) + ";\n");
    }

    // Init, then a change under each rule.
    void InitAndChange() const
    {
        const cProgramResult r = site.Run({"--init", "-e"});
        ASSERT_EQ(r.exitCode, 0) << r.Describe();
        // These writes have to follow the init, which records the state they are compared with.
        // The text grows from 7 to 18 bytes, so the change shows in the size even if both writes
        // carry the same time.
        WriteFile(tree.Join("change.txt"), "after, and longer\n");
        WriteFile(tree.Join("hi/new.txt"), "new\n");
    }

    void UseSmtp(int port) const
    {
        site.WriteConfig("MAILMETHOD=SMTP\nSMTPHOST=127.0.0.1\nSMTPPORT=" + std::to_string(port) + "\n");
    }

    // The path as the program prints it in a report, for searching in the mails.
    std::string Shown(const std::string& name) const { return cSite::DriveForm(tree.Join(name)); }

    cSite site;
    cTempDir tree;
};

} // namespace

TEST_F(Reporting, CheckMailsEachRecipientItsRulesOverSmtp)
{
    cSmtpTestServer server;
    KV_REQUIRE_SMTP_SERVER(server);
    // ops is named by both rules and still gets a single mail that covers the two. admin is named
    // by "tree" alone.
    WritePolicy("admin@example.com;ops@example.com", "ops@example.com");
    InitAndChange();
    UseSmtp(server.Port());
    const cProgramResult r = site.Run({"--check", "-n", "-M"});
    // 5 is 1 for added plus 4 for changed. A mail failure would add 8, as the tests below expect.
    EXPECT_EQ(r.exitCode, 5) << r.Describe(); // added and changed, the mail went
    EXPECT_NE(r.out.find("Beginning email reporting...\nEmailing the report to: admin@example.com\n"
                         "Emailing the report to: ops@example.com\n"),
              std::string::npos)
        << r.Describe();

    const std::vector<cReceivedMail> mails = server.Messages();
    ASSERT_EQ(mails.size(), 2u);
    EXPECT_EQ(mails[0].rcptTo, std::vector<std::string>{"admin@example.com"});
    EXPECT_EQ(mails[1].rcptTo, std::vector<std::string>{"ops@example.com"});
    // rfind with position 0 can match at the very start only, so a result of 0 means "begins
    // with". The same form is used throughout these tests.
    EXPECT_EQ(mails[0].mailFrom.rfind("korvane@", 0), 0u);
    // Both subjects carry the figures of the whole run. The 100 is the severity of "hi" and the
    // one added file lies under it, yet admin's subject shows them too, although admin's report
    // leaves that rule out.
    for (const cReceivedMail& m : mails) {
        EXPECT_EQ(MailHeader(m.content, "Subject").rfind("KVReport ", 0), 0u) << m.content;
        // (The directory "hi" may count as changed too, by its time.)
        EXPECT_NE(MailHeader(m.content, "Subject").find(" S:100 A:1 R:0 C:"), std::string::npos) << m.content;
        EXPECT_NE(m.content.find("Integrity Check Report"), std::string::npos) << m.content;
    }
    // admin's rule saw the change only; ops's both rules, the new file too.
    EXPECT_EQ(mails[0].content.find("Added object name:  " + Shown("hi/new.txt")), std::string::npos)
        << mails[0].content;
    EXPECT_NE(mails[1].content.find("Added object name:  " + Shown("hi/new.txt")), std::string::npos)
        << mails[1].content;
    // The report files made for mailing are gone from the site's temporary directory once the run
    // is over. The refused mail below has to clean up in the same way.
    EXPECT_EQ(ReportFilesIn(site.Join("tmp")), 0);
}

TEST_F(Reporting, RefusedRecipientSetsTheMailBit)
{
    cSmtpTestServer server({"ops@example.com"});
    KV_REQUIRE_SMTP_SERVER(server);
    // "hi" has no address here, so both mails are about "tree" and the server's refusal of ops is
    // the one thing that goes wrong.
    WritePolicy("admin@example.com;ops@example.com", "");
    InitAndChange();
    UseSmtp(server.Port());
    const cProgramResult r = site.Run({"--check", "-n", "-M"});
    // The mail bit is joined to the result of the check and does not replace it: 5 | 8 is 13.
    EXPECT_EQ(r.exitCode, 5 | 8) << r.Describe();
    EXPECT_NE(r.err.find("### Warning: The SMTP server returned an error.\n### Error Number:550"), std::string::npos)
        << r.Describe();
    EXPECT_NE(r.err.find("### Continuing...\nEmail reporting failed.\n"), std::string::npos) << r.Describe();
    ASSERT_EQ(server.Messages().size(), 1u); // admin's went all the same
    EXPECT_EQ(server.Messages()[0].rcptTo, std::vector<std::string>{"admin@example.com"});
    EXPECT_EQ(ReportFilesIn(site.Join("tmp")), 0);
}

TEST_F(Reporting, PolicyWithoutRecipientsSetsTheMailBit)
{
    cSmtpTestServer server;
    KV_REQUIRE_SMTP_SERVER(server);
    WritePolicy("", "");
    InitAndChange();
    UseSmtp(server.Port());
    const cProgramResult r = site.Run({"--check", "-n", "-M"});
    // Having nobody to mail to counts as a mail failure in the exit code, though it is announced
    // on standard output and not as a warning. The server is running, so its empty list shows that
    // nothing was sent.
    EXPECT_EQ(r.exitCode, 5 | 8) << r.Describe();
    EXPECT_NE(r.out.find("Beginning email reporting...\nNo email recipients specified, no email sent.\n\n"),
              std::string::npos)
        << r.Describe();
    EXPECT_TRUE(server.Messages().empty());
}

TEST_F(Reporting, ServerThatIsNotThereSetsTheMailBit)
{
    WritePolicy("admin@example.com", "");
    InitAndChange();
    // Nothing listens on this port, so loopback refuses the connection at once and the run need
    // not wait for a time-out.
    UseSmtp(FreeLoopbackPort());
    const cProgramResult r = site.Run({"--check", "-n", "-M"});
    EXPECT_EQ(r.exitCode, 5 | 8) << r.Describe();
    EXPECT_NE(r.err.find("### Warning: The SMTP connection could not be established.\n### Server: 127.0.0.1\n"),
              std::string::npos)
        << r.Describe();
}

TEST_F(Reporting, MailProgramGetsTheMessageAndNoAddress)
{
    // The space makes the second address unacceptable. It belongs to "hi", so admin's mail for
    // "tree" still goes out while the failure sets bit 8.
    WritePolicy("admin@example.com", "two words@example.com");
    InitAndChange();
    cRecordingProgram program(site.Dir());
    site.WriteConfig("MAILMETHOD=SENDMAIL\nMAILPROGRAM=" + program.Path() + " -oi\n");
    const cProgramResult r = site.Run({"--check", "-n", "-M"});
    EXPECT_EQ(r.exitCode, 5 | 8) << r.Describe(); // the second address is refused
    EXPECT_EQ(program.Arguments(), std::vector<std::string>{"-oi"}); // the command line as it was written
    // The recipient reaches the mail program in the header alone; its arguments above are just
    // those of the configured command line.
    EXPECT_EQ(MailHeader(program.Input(), "To"), "admin@example.com");
    EXPECT_NE(r.err.find("### Warning: Mail message error.\n### two words@example.com\n"), std::string::npos)
        << r.Describe();
}

TEST_F(Reporting, MapiHandsTheReportToSendmail)
{
    WritePolicy("admin@example.com", "");
    InitAndChange();
    site.WriteConfig("MAILMETHOD=MAPI\n");
    // The first run has no win.ini entry and must report MAPI as absent. The second adds the entry
    // and names the program in the environment. Both expect the same 5 for the changes, so the
    // first check must leave the database as it was.
    const cProgramResult absent = site.Run({"--check", "-n", "-M"});
    EXPECT_EQ(absent.exitCode, 5 | 8) << absent.Describe();
    EXPECT_NE(absent.err.find("### Warning: MAPI is not available.\n"), std::string::npos) << absent.Describe();

    WriteFile(site.Join("win.ini"), "[Mail]\nMAPI=1\n");
    cRecordingProgram sendmail(site.Dir());
    const cProgramResult r = site.Run({"--check", "-n", "-M"}, {"KORVANE_SENDMAIL=" + sendmail.Path()});
    EXPECT_EQ(r.exitCode, 5) << r.Describe();
    // -t makes sendmail take the recipients from the headers, so the input has to begin with the
    // To line checked below. -oi keeps a line with a single dot from ending the message.
    EXPECT_EQ(sendmail.Arguments(), (std::vector<std::string>{"-t", "-oi"}));
    const std::string input = sendmail.Input();
    EXPECT_EQ(input.rfind("To: admin@example.com\nSubject: KVReport ", 0), 0u) << input;
    EXPECT_NE(input.find("Content-Disposition: attachment; filename=\"korvane-report-"), std::string::npos) << input;
    EXPECT_EQ(ReportFilesIn(site.Join("tmp")), 0);
}

TEST_F(Reporting, InitAndCheckWriteTheirEventsAndRegisterTheSource)
{
    site.WriteConfig("SYSLOGREPORTING=true\n");
    WritePolicy("", "");
    // The socket has to exist before the first run, since init already writes an event to it.
    cTestLogSocket log(site.Join("log.socket"));
    cProgramResult r = site.Run({"--init", "-e"});
    ASSERT_EQ(r.exitCode, 0) << r.Describe();
    std::vector<std::string> records = log.Records();
    // One record is expected after each of the three runs, so Records hands over what has arrived
    // since it was last called.
    ASSERT_EQ(records.size(), 1u) << r.Describe();
    // A syslog priority is facility times 8 plus severity: 14 is 1 * 8 + 6, a user-level
    // informational message. The failed check below gives 11, which is 1 * 8 + 3, an error.
    EXPECT_EQ(records[0].rfind("<14>", 0), 0u) << records[0];
    EXPECT_NE(records[0].find(" Korvane["), std::string::npos) << records[0];
    EXPECT_EQ(RecordText(records[0]), "Database initialized: " + site.Database());

    r = site.Run({"--check", "-n"});
    ASSERT_EQ(r.exitCode, 0) << r.Describe();
    records = log.Records();
    ASSERT_EQ(records.size(), 1u);
    // Just the beginning is compared, as the summary that follows depends on the run.
    EXPECT_EQ(RecordText(records[0]).rfind("Integrity Check Complete: " + site.Database() + " KVReport ",
                                           0),
              0u)
        << records[0];

    ::unlink(site.Database().c_str());
    // With the database removed the check cannot be made. That gives exit code 8 without any
    // change bits, and an event of the error kind.
    r = site.Run({"--check", "-n"});
    EXPECT_EQ(r.exitCode, 8) << r.Describe();
    records = log.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].rfind("<11>", 0), 0u) << records[0];
    EXPECT_EQ(RecordText(records[0]).rfind("Integrity Check Failed: ", 0), 0u) << records[0];

    // The source points at the program, in the SYSTEM hive of the site.
    cScopedEnv registry("KORVANE_REGISTRY", site.Join("registry").c_str());
    // The environment variable set above points the registry calls of this test process at the
    // store the program wrote to, for the rest of the test.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, korvane::EVENT_SOURCE_KEY, 0, KEY_READ, &key), ERROR_SUCCESS);
    TCHAR file[4096] = {};
    DWORD type = 0;
    // In and out parameter, in bytes: the room in the buffer before the call, the length of the
    // value after it. It therefore has to be set again before the second query.
    DWORD size = sizeof file;
    ASSERT_EQ(RegQueryValueExW(key, u"EventMessageFile", nullptr, &type, reinterpret_cast<LPBYTE>(file), &size),
              ERROR_SUCCESS);
    std::string expected = cSite::DriveForm(KV_PROGRAM_KORVANE);
    for (char& c : expected)
        if (c == '/')
            c = '\\';
    EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ));
    EXPECT_EQ(N(file), expected);
    // Counted in bytes with the closing null: a path of 10 characters takes 2 * (10 + 1) = 22.
    EXPECT_EQ(size, 2 * (expected.size() + 1));
    DWORD types = 0;
    size = sizeof types;
    ASSERT_EQ(RegQueryValueExW(key, u"TypesSupported", nullptr, &type, reinterpret_cast<LPBYTE>(&types), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    // The sum of the Win32 event types error (1), warning (2) and information (4).
    EXPECT_EQ(types, 7u);
    RegCloseKey(key);
}

TEST_F(Reporting, LogThatIsNotThereDoesNotStopTheRun)
{
    site.WriteConfig("SYSLOGREPORTING=true\n");
    WritePolicy("", "");
    // No log socket was made for this site, so the event cannot be delivered. That gives a warning
    // on the error output, while the exit code stays 0 and the database is written.
    const cProgramResult r = site.Run({"--init", "-e"});
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_NE(r.err.find("Unable to add event to Event Log.  The Event Log may be full."), std::string::npos)
        << r.Describe();
    EXPECT_TRUE(std::ifstream(site.Database()).good());
}

TEST_F(Reporting, ProgramCarriesTheMessageTable)
{
    // Loaded as a data file, the program is mapped for its resources and none of its code runs.
    HMODULE program = LoadLibraryExW(W(KV_PROGRAM_KORVANE).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(program, nullptr);
    HRSRC table = FindResourceExW(program, RT_MESSAGETABLE, MAKEINTRESOURCEW(1), LANG_ENGLISH_US);
    ASSERT_NE(table, nullptr);
    // The size is fixed before the bytes are read: the last comparison takes 12 bytes from offset
    // 88 and so ends exactly at 100.
    ASSERT_EQ(SizeofResource(program, table), 100u);
    const auto* bytes = static_cast<const char*>(LockResource(LoadResource(program, table)));
    // The entry of the error block (0xC0000001) at offset 88.
    EXPECT_EQ(std::string(bytes + 40, 12), std::string("\x01\x00\x00\xC0\x01\x00\x00\xC0\x58\x00\x00\x00", 12));
    // The length is given because the text holds zero bytes, at which a string made from a plain
    // literal would stop.
    EXPECT_EQ(std::string(bytes + 88, 12), std::string("\x0C\x00\x00\x00%1\r\n\0\0\0\0", 12));
    FreeLibrary(program);
}
