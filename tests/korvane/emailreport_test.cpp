// E-mail reporting: who gets which rules' objects, the report as the
// attachment, the temporary report file, and failures per recipient.
#include "korvane/emailreport.h"
#include "korvane/modesettings.h"

#include "app/fcoreport.h"
#include "app/headerinfo.h"
#include "core/usernotify.h"
#include "fco/fcospec.h"
#include "fco/fcospecattr.h"
#include "fco/fcospechelper.h"
#include "fco/genreswitcher.h"
#include "fco/kvfactory.h"
#include "ntfs/ntfsnames.h"
#include "ntfs/ntfsobject.h"
#include "platform/textout.h"
#include "tests/korvane/mailtestutil.h"
#include "tests/support/app/appstart.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>


using namespace korvane;

namespace {

cFCOName Name(const TSTRING& text) { return cFCOName(text, &cNTFSNameInfo::GetInstance()); }

// A report of NTFS rules: each with its name, recipients and the objects
// added under it.
struct cRule {
    TSTRING name;
    std::vector<TSTRING> emails;
    std::vector<TSTRING> added;
};

// Builds a report in memory, without a check or a policy file, so that a test can state just the
// rules, recipients and added objects it needs.
struct cTestReport {
    cFCOReportHeader header;
    cFCOReport report;

    explicit cTestReport(std::initializer_list<cRule> rules)
    {
        const int32_t genre = cGenreSwitcher::GENRE_NTFS;
        cGenreSwitcher::GetInstance().SelectGenre(genre);
        cReportSpecIter iter(report, genre, cReportSpecIter::ADD_GENRE);
        int n = 0;
        for (const cRule& r : rules) {
            auto helper = std::make_unique<cFCOSpecStopPointSet>();
            // Rules get the start points C:\rule0, C:\rule1 and so on in list order, which is why
            // the tests name objects such as C:\rule1\new.log for the second rule. A single digit
            // is appended, so this holds for at most ten rules.
            helper->SetStartPoint(Name(u"C:\\rule" + TSTRING(1, static_cast<TCHAR>(u'0' + n++))));
            tRefHolder<iFCOSpec> spec = iKVFactory::GetInstance()->CreateSpec(r.name, std::move(helper));
            tRefHolder<cFCOSpecAttr> attr = AdoptRef(new cFCOSpecAttr);
            attr->SetName(r.name);
            for (const TSTRING& e : r.emails)
                attr->AddEmail(e);
            // Passing the iterator leaves it on the rule just added, so GetAddedSet below is the
            // set of this rule and not of an earlier one.
            report.AddSpec(genre, spec.Get(), attr.Get(), &iter);
            for (const TSTRING& object : r.added) {
                tRefHolder<cNTFSObject> fco = AdoptRef(new cNTFSObject(Name(object)));
                iter.GetAddedSet()->Insert(fco.Get());
            }
        }
        // A fixed host name, since the subject tests look for "KVReport host " at the start.
        header.SetSystemName(u"host");
        header.SetCreationTime(1000000000);
    }
};

// Sends through a real shell command that appends each message to a file in `dir`, and captures
// what is printed. A test can thus compare the messages, the console text and the result of one
// call.
class EmailReporting : public ::testing::Test {
protected:
    void SetUp() override
    {
        kvtest::StartApp();
        settings.mailMethod = MAIL_METHOD_MAIL_PROGRAM;
        // Each message appended to one file, ended by a line of its own.
        settings.mailProgram = Wide("cat >> '" + dir.Join("mails") + "'; echo '<<END>>' >> '" + dir.Join("mails") + "'");
        settings.emailReportLevel = 3;
        settings.mailNoViolations = false;
        CaptureText(eStream::Out, &out);
        CaptureText(eStream::Err, &err);
    }
    // The capture holds pointers to `out` and `err`, so it has to end before the fixture and its
    // strings are destroyed.
    void TearDown() override
    {
        CaptureText(eStream::Out, nullptr);
        CaptureText(eStream::Err, nullptr);
    }

    // Widens byte by byte, which is right for ASCII text only.
    static TSTRING Wide(const std::string& s) { return TSTRING(s.begin(), s.end()); }

    // The messages the mail program got, in order.
    std::vector<std::string> Mails() const
    {
        std::vector<std::string> mails;
        std::string all = kvtest::ReadFileBytes(dir.Join("mails"));
        // The marker with its line end is 8 characters, so "m1<<END>>\nm2<<END>>\n" gives "m1",
        // drops 10 characters and then gives "m2". Text after the last marker is not returned, so
        // a message counts only once the mail program has finished it.
        for (size_t end; (end = all.find("<<END>>\n")) != std::string::npos; all.erase(0, end + 8))
            mails.push_back(all.substr(0, end));
        return mails;
    }
    kvtest::cTempDir dir;
    cModeSettings settings;
    std::string out;
    std::string err;
};

} // namespace

TEST_F(EmailReporting, RecipientsInReportOrderEachOnce)
{
    cTestReport r({{u"one", {u"a@example.com", u"b@example.com"}, {}},
                   {u"two", {u"b@example.com", u"A@example.com", u""}, {}},
                   {u"three", {}, {}},
                   {u"four", {u"c@example.com", u"a@example.com"}, {}}});
    EXPECT_EQ(CollectEmailRecipients(r.report),
              (std::vector<TSTRING>{u"a@example.com", u"b@example.com", u"A@example.com", u"c@example.com"}));
}

TEST_F(EmailReporting, EachRecipientGetsItsRulesOnly)
{
    // The administrator is named by two rules but gets one message for both; ops is named by the
    // second rule only.
    cTestReport r({{u"Critical", {u"admin@example.com"}, {u"C:\\rule0\\new.txt"}},
                   {u"Logs", {u"ops@example.com", u"admin@example.com"}, {u"C:\\rule1\\new.log"}},
                   {u"Quiet", {u"quiet@example.com"}, {}}});
    ASSERT_TRUE(EmailReport(r.header, r.report, settings));
    const std::vector<std::string> mails = Mails();
    ASSERT_EQ(mails.size(), 2u); // nothing for the rule without violations
    EXPECT_EQ(kvtest::MailHeader(mails[0], "To"), "admin@example.com");
    EXPECT_EQ(kvtest::MailHeader(mails[1], "To"), "ops@example.com");
    for (const std::string& m : mails) {
        // The summary of the whole report is the subject.
        EXPECT_EQ(kvtest::MailHeader(m, "Subject").rfind("KVReport host ", 0), 0u) << m;
        // Both messages carry the totals of the whole report, two added objects, although the one
        // to ops covers a single object. The subject therefore says nothing about how much the
        // attachment holds.
        EXPECT_NE(kvtest::MailHeader(m, "Subject").find(" V:2 S:0 A:2 R:0 C:0"), std::string::npos) << m;
        EXPECT_EQ(kvtest::MailHeader(m, "From").rfind("\"Korvane(R) 2.2.1.106\" <korvane@", 0), 0u) << m;
    }
    EXPECT_NE(mails[0].find("C:\\rule0\\new.txt"), std::string::npos);
    EXPECT_NE(mails[1].find("C:\\rule1\\new.log"), std::string::npos);
    // The object of the first rule must not reach ops, who is not among that rule's recipients.
    EXPECT_EQ(mails[1].find("C:\\rule0\\new.txt"), std::string::npos);
    EXPECT_NE(out.find("Beginning email reporting...\nEmailing the report to: admin@example.com\n"
                       "Emailing the report to: ops@example.com\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(err, "");
    // The report file written for the attachment is removed again once the messages are sent.
    EXPECT_EQ(kvtest::ReportFilesIn(kvtest::AppTempDir()), 0);
}

TEST_F(EmailReporting, NoViolationsMailedWhenAsked)
{
    cTestReport r({{u"Quiet", {u"quiet@example.com"}, {}}});
    // Sending nothing is still a success here, because the only recipient has no violations and
    // such mail was not asked for.
    ASSERT_TRUE(EmailReport(r.header, r.report, settings));
    EXPECT_TRUE(Mails().empty());
    settings.mailNoViolations = true;
    ASSERT_TRUE(EmailReport(r.header, r.report, settings));
    // One message in all, as the first call added none to the file.
    ASSERT_EQ(Mails().size(), 1u);
    EXPECT_EQ(kvtest::ReportFilesIn(kvtest::AppTempDir()), 0);
}

TEST_F(EmailReporting, LevelZeroIsOneBlankWithoutAttachment)
{
    cTestReport r({{u"Critical", {u"admin@example.com"}, {u"C:\\rule0\\new.txt"}}});
    settings.emailReportLevel = 0;
    ASSERT_TRUE(EmailReport(r.header, r.report, settings));
    const std::vector<std::string> mails = Mails();
    ASSERT_EQ(mails.size(), 1u);
    // After the blank line that ends the headers comes a body of a single space and its line end.
    EXPECT_EQ(mails[0].substr(mails[0].find("\r\n\r\n")), "\r\n\r\n \r\n");
}

TEST_F(EmailReporting, NoRecipientsIsAFailure)
{
    cTestReport r({{u"Nobody", {}, {u"C:\\rule0\\new.txt"}}});
    // The report does hold a violation, but with nobody to send it to the call fails, unlike a
    // recipient skipped for having no violations.
    EXPECT_FALSE(EmailReport(r.header, r.report, settings));
    EXPECT_NE(out.find("Beginning email reporting...\nNo email recipients specified, no email sent.\n\n"),
              std::string::npos)
        << out;
    EXPECT_TRUE(Mails().empty());
}

TEST_F(EmailReporting, AFailedRecipientLetsTheOthersBeTried)
{
    // The first recipient cannot stand in a header; the other two go.
    cTestReport r({{u"Critical", {u"evil@example.com\r\nBcc: x@example.com", u"two@example.com", u"three@example.com"},
                    {u"C:\\rule0\\new.txt"}}});
    // One failure makes the whole result false, even though the other two messages were sent.
    EXPECT_FALSE(EmailReport(r.header, r.report, settings));
    const std::vector<std::string> mails = Mails();
    // The line break in the first address would start a header line of its own. That address is
    // refused before the mail program runs, so the file holds just the other two messages.
    ASSERT_EQ(mails.size(), 2u);
    EXPECT_EQ(kvtest::MailHeader(mails[0], "To"), "two@example.com");
    EXPECT_EQ(kvtest::MailHeader(mails[1], "To"), "three@example.com");
    EXPECT_NE(err.find("### Warning"), std::string::npos) << err;
    EXPECT_NE(err.find("Email reporting failed.\n"), std::string::npos) << err;
    EXPECT_EQ(kvtest::ReportFilesIn(kvtest::AppTempDir()), 0);
}

TEST_F(EmailReporting, ASenderThatFailsIsReportedNotSuccess)
{
    cTestReport r({{u"Critical", {u"admin@example.com"}, {u"C:\\rule0\\new.txt"}}});
    // The command reads its whole input before it exits with 1, so what fails is its exit status
    // and not the writing to the pipe.
    settings.mailProgram = u"cat >/dev/null; exit 1";
    EXPECT_FALSE(EmailReport(r.header, r.report, settings));
    EXPECT_NE(err.find("Execution of mail program failed."), std::string::npos) << err;
    EXPECT_NE(err.find("Continuing..."), std::string::npos) << err;
    EXPECT_NE(err.find("Email reporting failed.\n"), std::string::npos) << err;
    EXPECT_EQ(kvtest::ReportFilesIn(kvtest::AppTempDir()), 0);

    settings.mailMethod = MAIL_METHOD_INVALID;
    // Cleared because it still holds the texts of the failed run above, which would hide whether
    // this call prints anything.
    err.clear();
    // Calls the step for a single recipient directly; with no sender to choose, the false result
    // is the only sign of failure.
    EXPECT_FALSE(SendReportMail(u"admin@example.com", r.header, r.report, settings));
    EXPECT_EQ(err, ""); // nothing printed for a method that names no sender
}

TEST_F(EmailReporting, TestMessage)
{
    // Needs no report: an address and the settings are enough, and the message goes through the
    // same mail program as a report would.
    ASSERT_TRUE(SendTestMail(u"admin@example.com", settings));
    const std::vector<std::string> mails = Mails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(kvtest::MailHeader(mails[0], "Subject"), "Test email message from Korvane");
    EXPECT_EQ(kvtest::MailHeader(mails[0], "Content-Transfer-Encoding"), "7bit");
    EXPECT_EQ(mails[0].substr(mails[0].find("\r\n\r\n")),
              "\r\n\r\nIf you receive this message, email notification from korvane is working correctly.\r\n");
    EXPECT_NE(out.find("Sending a test message to: admin@example.com\n"), std::string::npos) << out;

    // An empty mail program sends nothing, and that is no success.
    settings.mailProgram.clear();
    // The sending is refused with a message about the pipe, followed by the test's own failure
    // line, so the user sees both the cause and the outcome.
    EXPECT_FALSE(SendTestMail(u"admin@example.com", settings));
    EXPECT_NE(err.find("Problem opening mail pipe."), std::string::npos) << err;
    EXPECT_NE(err.find("Email test failed.\n"), std::string::npos) << err;
}
