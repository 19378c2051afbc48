// The mail-program sender: the message on the program's standard input, the
// program's exit status, and the pipe closed on every path.
#include "korvane/korvaneerrors.h"
#include "korvane/pipedmailmessage.h"

#include "tests/korvane/mailpeers.h"
#include "tests/korvane/mailtestutil.h"
#include "tests/support/app/appstart.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

using namespace korvane;

namespace {

// Each test builds its message with Message and, where a failure is expected, sends it through
// Raised. gtest makes a new fixture for every test, so each has a temporary directory of its own.
class PipedMail : public ::testing::Test {
protected:
    void SetUp() override { kvtest::StartApp(); }

    std::unique_ptr<cPipedMailMessage> Message(const std::string& command, const TSTRING& body = u"body\n")
    {
        auto m = std::make_unique<cPipedMailMessage>(TSTRING(command.begin(), command.end()));
        kvtest::FillMessage(*m, {u"one@example.com", u"two@example.com"}, u"KVReport host V:0", body);
        return m;
    }

    // The pipe is closed on the way out, whatever was raised.
    template <class E>
    static TSTRING Raised(cPipedMailMessage& m)
    {
        const TSTRING text = kvtest::RaisedBySend<E>(m);
        EXPECT_EQ(m.GetPipe(), nullptr);
        return text;
    }

    kvtest::cTempDir dir;
};

} // namespace

TEST_F(PipedMail, ProgramReadsTheWholeMessage)
{
    kvtest::cScopedTimeZone zone(kvtest::kMailTestZone);
    kvtest::cRecordingProgram program(dir.Path());
    auto m = Message(program.Path() + " -oi", u"100% done, %s and %d stay\n.\n");
    ASSERT_TRUE(m->Send());
    EXPECT_EQ(program.Arguments(), std::vector<std::string>{"-oi"}); // no address on the command line
    // The body holds format specifiers to show that it is written as data. Each \n goes out as
    // \r\n, the lone dot stays a single dot, and one more \r\n ends the message.
    EXPECT_EQ(program.Input(), kvtest::ExpectedHeaders("one@example.com, two@example.com", "KVReport host V:0")
                                   + "Content-Transfer-Encoding: 7bit\r\n\r\n"
                                     "100% done, %s and %d stay\r\n.\r\n\r\n");
}

TEST_F(PipedMail, ProgramThatFailsOrDiesIsAFailure)
{
    // cat drains the input first, so the write can succeed and the failure has to come from how
    // the program ended: with status 1, or killed by signal 9.
    for (const std::string& command : {"cat >/dev/null; exit 1", "cat >/dev/null; kill -9 $$"}) {
        SCOPED_TRACE(command);
        auto m = Message(command);
        EXPECT_EQ(Raised<eMailPipedCmdFailed>(*m), u"Command: " + TSTRING(command.begin(), command.end()));
    }
}

TEST_F(PipedMail, ProgramThatStopsReadingIsAWriteFailure)
{
    // The program is gone before the message is written.
    auto m = Message("exec 0<&-; sleep 0.2", TSTRING(1 << 20, u'x'));
    // The shell closes its own input and lingers in sleep. The 1,048,576 characters are far more
    // than a Linux pipe holds by default (65,536 bytes), so the write cannot end in the buffer and
    // meets the closed end.
    Raised<eMailPipedWrite>(*m);
}

TEST_F(PipedMail, EmptyOrMissingCommandIsNoSuccess)
{
    for (const std::string& command : {std::string(), std::string("   ")}) {
        auto m = Message(command);
        EXPECT_EQ(Raised<eMailPipedOpen>(*m), u"Command: " + TSTRING(command.begin(), command.end()));
    }
    auto missing = Message(dir.Join("no-such-mailer"));
    // The command interpreter says it is not found: the write or the exit
    // status fails, whichever comes first.
    Raised<eMailMessageError>(*missing);
}

TEST_F(PipedMail, NothingStartsForAMessageWithoutSenderOrWithBadHeaders)
{
    kvtest::cRecordingProgram program(dir.Path());
    // Built without FillMessage, so no sender is set. Send answers false for that, while the
    // recipient with a line break below raises an error.
    cPipedMailMessage noSender(TSTRING(program.Path().begin(), program.Path().end()));
    noSender.AddRecipient(u"one@example.com");
    noSender.SetSubject(u"s");
    EXPECT_FALSE(noSender.Send());

    auto injected = Message(program.Path());
    injected->AddRecipient(u"three@example.com\r\nBcc: evil@example.com");
    Raised<eMailMessageError>(*injected);
    // One check covers both messages, since both name this program.
    EXPECT_FALSE(program.Ran());
}

TEST_F(PipedMail, UnreadableAttachmentStillSends)
{
    kvtest::cRecordingProgram program(dir.Path());
    auto m = Message(program.Path(), u"just the body\n");
    m->AddAttachment(u"/nonexistent/korvane-report.txt");
    EXPECT_TRUE(m->Send());
    const std::string input = program.Input();
    // The first blank line ends the headers, so this compares the body up to the very end. Unlike
    // the plain message of the first test, no further \r\n follows it.
    EXPECT_EQ(input.substr(input.find("\r\n\r\n")), "\r\n\r\njust the body\r\n");
}
