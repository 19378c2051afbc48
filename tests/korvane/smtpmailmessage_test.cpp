// The SMTP sender against a real SMTP server on loopback, and against a
// scripted peer for what a real server seldom does.
#include "korvane/korvaneerrors.h"
#include "korvane/smtpmailmessage.h"

#include "tests/korvane/mailpeers.h"
#include "tests/korvane/mailtestutil.h"
#include "tests/support/app/appstart.h"
#include "tests/support/modulefault.h"
#include "tests/support/socketfault.h"
#include "tests/support/testsupport.h"

#include "core/errortable.h"

#include <gtest/gtest.h>

#include <chrono>
#include <arpa/inet.h>
#include <csignal>
#include <unistd.h>

using namespace korvane;

namespace {

// Message makes a filled message for a port on loopback. Tests of the ordinary course send it to a
// real server, tests of odd replies to a scripted peer, and tests of failing system calls put
// fault backends under the sender.
class SmtpMail : public ::testing::Test {
protected:
    void SetUp() override { kvtest::StartApp(); }

    // A message to the server at the port: from korvane@host.kvtest.example
    // to the recipients, with a one-second reply time-out.
    std::unique_ptr<cSMTPMailMessage> Message(int port, const std::vector<TSTRING>& recipients,
                                              const TSTRING& body = u"body\n", const TSTRING& server = u"127.0.0.1")
    {
        auto m = std::make_unique<cSMTPMailMessage>(server, static_cast<uint16_t>(port));
        kvtest::FillMessage(*m, recipients, u"KVReport host V:0", body);
        // Keeps the test of a silent server short. It binds the scripted peers too: each of their
        // replies has to come within this second.
        m->SetReplyTimeout(1);
        return m;
    }

};

// Widens char by char, which is right for the ASCII replies and paths used here.
TSTRING Wide(const std::string& s) { return TSTRING(s.begin(), s.end()); }


} // namespace

TEST_F(SmtpMail, RealServerGetsTheWholeMessageForEveryRecipient)
{
    kvtest::cSmtpTestServer server;
    KV_REQUIRE_SMTP_SERVER(server);
    kvtest::cScopedTimeZone zone(kvtest::kMailTestZone);
    kvtest::cTempDir dir;
    const std::string report = dir.WriteFile("report.txt", ".report starts with a dot\n.\nend\n");
    // By name, through gethostbyname.
    auto m = Message(server.Port(), {u"one@example.com", u"two@example.com", u"three@example.com"},
                     u".first\n..second\n.\nlast\n", u"localhost");
    m->AddAttachment(Wide(report));
    // On the way, a line that starts with a dot gets one more, and the server takes it off again:
    // ".first" travels as "..first" and "..second" as "...second". Without this the lone dot in
    // the body or in the attachment would end the message early.
    ASSERT_TRUE(m->Send());

    const std::vector<kvtest::cReceivedMail> mails = server.Messages();
    // The three recipients share one envelope, so the server holds one message and not three.
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].mailFrom, "korvane@host.kvtest.example");
    EXPECT_EQ(mails[0].rcptTo, (std::vector<std::string>{"one@example.com", "two@example.com", "three@example.com"}));
    // The dot transparency undone, the message is as it was made; the line
    // end before the final dot belongs to it.
    EXPECT_EQ(mails[0].content,
              kvtest::ExpectedHeaders("one@example.com, two@example.com, three@example.com", "KVReport host V:0")
                  + "Content-Transfer-Encoding: 7bit\r\n\r\n"
                    ".first\r\n..second\r\n.\r\nlast\r\n"
                    "\r\n.report starts with a dot\r\n.\r\nend\r\n\r\n"
                    "\r\n");
}

TEST_F(SmtpMail, RealServerRefusesARecipient)
{
    kvtest::cSmtpTestServer server({"two@example.com"});
    KV_REQUIRE_SMTP_SERVER(server);
    auto m = Message(server.Port(), {u"one@example.com", u"two@example.com", u"three@example.com"});
    const TSTRING text = kvtest::RaisedBySend<eMailSMTPServer>(*m);
    // The error text is the server's reply as it came, with its line end.
    EXPECT_EQ(text, u"Error Number:550 5.1.1 <two@example.com>: Recipient address rejected\r\n");
    EXPECT_TRUE(server.Messages().empty());
}

TEST_F(SmtpMail, DialogueInOrderWithRepliesReadWhole)
{
    // Set when the client speaks during one of the pauses, and looked at after Finish has
    // returned.
    bool early = false;
    kvtest::cScriptedSmtpPeer peer([&](kvtest::cPeerConnection& c) {
        // A greeting of three lines, the last split, in pieces.
        c.Say("220-peer.kvtest.example\r\n");
        // The hyphen after the code says that more lines follow, so the client has to wait.
        early |= c.ClientSpeaksWithin(150);
        c.Say("220-more about\r\n22");
        // The last line is cut in the middle of its code. The client has to join "22" and "0
        // ready" before it can tell that the greeting is complete.
        early |= c.ClientSpeaksWithin(150);
        c.Say("0 ready\r\n");
        c.ReadLine();
        c.Say("250-peer.kvtest.example\r\n250 hello\r\n");
        c.ReadLine();
        c.Say("250 sender ok\r\n");
        c.ReadLine();
        c.Say("250 ");
        // Code and space have arrived but no line end, so this reply is not complete either.
        early |= c.ClientSpeaksWithin(150);
        c.Say("recipient ok\r\n");
        c.ReadLine();
        c.Say("354 go ahead\r\n");
        c.ReadData();
        c.Say("250 queued\r\n");
        c.ReadLine();
    });
    auto m = Message(peer.Port(), {u"one@example.com"}, u"x\n");
    ASSERT_TRUE(m->Send());
    const std::vector<std::string>& lines = peer.Finish();
    EXPECT_FALSE(early) << "a command was sent before the reply's final line";
    // Five commands and the message, which is a single entry however many lines it has: HELO,
    // MAIL, RCPT, DATA, the message, QUIT.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0].rfind("HELO ", 0), 0u);
    EXPECT_EQ(lines[0].substr(lines[0].size() - 2), "\r\n");
    EXPECT_EQ(lines[1], "MAIL FROM:<korvane@host.kvtest.example>\r\n");
    EXPECT_EQ(lines[2], "RCPT TO:<one@example.com>\r\n");
    EXPECT_EQ(lines[3], "DATA\r\n");
    // After the blank line that ends the headers comes the body "x\r\n", then the \r\n that closes
    // the message, then "\r\n.\r\n" as the end of the data.
    EXPECT_NE(lines[4].find("\r\n\r\nx\r\n\r\n\r\n.\r\n"), std::string::npos) << lines[4];
    EXPECT_EQ(lines[5], "QUIT\r\n");
}

TEST_F(SmtpMail, RefusalsRaiseTheWholeReply)
{
    // The peer's replies, in order: 0 the greeting, 1 HELO, 2 MAIL, 3 to 5
    // the three recipients, 6 DATA, 7 the message.
    const struct {
        const char* what;
        int refuseAt;
        // Expected back in full, so the case with two lines has to show both. A reply without a
        // code must raise as well and not pass for consent.
        const char* reply;
    } cases[] = {
        {"a greeting that closes", 0, "421 peer closing\r\n"},
        {"no reply code", 1, "hello there\r\n"},
        {"a refused sender", 2, "553 no such sender\r\n"},
        {"the second of three recipients", 4, "550-no such user\r\n550 really\r\n"},
        {"the message", 7, "554 5.7.1 rejected\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kvtest::cScriptedSmtpPeer peer([&](kvtest::cPeerConnection& conn) {
            for (int step = 0;; ++step) {
                // The greeting at step 0 is sent unasked; each later step first reads what the
                // client sends, which is the message at step 7. An empty read means that the
                // client is gone and ends the loop, which has no other end when nothing is
                // refused.
                if (step > 0 && (step == 7 ? conn.ReadData() : conn.ReadLine()).empty())
                    return;
                if (step == c.refuseAt) {
                    conn.Say(c.reply);
                    // The peer keeps the connection open after the refusal, so the error has to
                    // come from the reply and not from a lost connection. It waits here until the
                    // message object is reset, which is why the reset comes before Finish.
                    conn.WaitForClose();
                    return;
                }
                conn.Say(step == 0 ? "220 ready\r\n" : step == 6 ? "354 go\r\n" : "250 ok\r\n");
            }
        });
        auto m = Message(peer.Port(), {u"one@example.com", u"two@example.com", u"three@example.com"});
        EXPECT_EQ(kvtest::RaisedBySend<eMailSMTPServer>(*m), u"Error Number:" + Wide(c.reply));
        m.reset(); // closes the connection
        const std::vector<std::string>& lines = peer.Finish();
        if (c.refuseAt == 4) { // the third recipient is never named
            ASSERT_FALSE(lines.empty());
            // Step 4 is the second recipient, as the recipients begin at step 3.
            EXPECT_EQ(lines.back(), "RCPT TO:<two@example.com>\r\n");
        }
    }
}

TEST_F(SmtpMail, ServerThatNeverAnswersTimesOut)
{
    // Takes the connection and says nothing, not even a greeting.
    kvtest::cScriptedSmtpPeer peer([](kvtest::cPeerConnection& c) { c.WaitForClose(); });
    auto m = Message(peer.Port(), {u"one@example.com"});
    const auto start = std::chrono::steady_clock::now();
    // The error says that no reply came, and from which server.
    EXPECT_EQ(kvtest::RaisedBySend<eMailSMTPNoReply>(*m), u"Server: 127.0.0.1");
    // A wide margin over the time-out of one second, to allow for a busy machine and still show
    // that the wait ends.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(cErrorMessageTable::GetInstance().Lookup(eMailSMTPNoReply::ErrorId()),
              u"The SMTP server sent no reply in the time allowed.");
}

TEST_F(SmtpMail, ServerThatClosesMidDialogueIsAFailureNotADeath)
{
    // Broken pipes end the process unless the sockets keep them from it.
    struct sigaction previous{};
    struct sigaction fallback{};
    // The default action is put in place so that the test does not pass merely because the
    // surrounding process ignores the signal. The earlier setting is put back at the end.
    fallback.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &fallback, &previous);
    kvtest::cScriptedSmtpPeer peer([](kvtest::cPeerConnection& c) {
        c.Say("220 ready\r\n");
        for (int i = 0; i < 3; ++i) { // HELO, MAIL, RCPT
            c.ReadLine();
            c.Say("250 ok\r\n");
        }
        c.ReadLine();
        c.Say("354 go\r\n");
        c.Close(); // and the message is still coming
    });
    auto m = Message(peer.Port(), {u"one@example.com"}, TSTRING(200000, u'x') + u"\n");
    // A closed connection has an error of its own, apart from the one for a server that stays
    // silent.
    EXPECT_EQ(kvtest::RaisedBySend<eMailSMTPConnectionClosed>(*m), u"Server: 127.0.0.1");
    EXPECT_EQ(cErrorMessageTable::GetInstance().Lookup(eMailSMTPConnectionClosed::ErrorId()),
              u"The SMTP server closed the connection without a reply.");
    ::sigaction(SIGPIPE, &previous, nullptr);
}

TEST_F(SmtpMail, NoConnectionForAMessageWithoutSender)
{
    cFaultModuleBackend modules;
    cSMTPMailMessage m(u"127.0.0.1", 25);
    m.AddRecipient(u"one@example.com");
    m.SetSubject(u"s");
    EXPECT_FALSE(m.Send());
    // The sender loads its socket library while running. With no load recorded, it cannot have
    // tried to connect.
    EXPECT_TRUE(modules.Loads().empty());
}

TEST_F(SmtpMail, AddressesThatWouldInjectCommandsAreRefusedBeforeConnecting)
{
    cFaultModuleBackend modules;
    // The first address would close its angle bracket and add a RCPT command of its own; the
    // second holds a space. Making the message is accepted, and Send is what raises.
    for (const TSTRING& bad : {TSTRING(u"one@example.com>\r\nRCPT TO:<evil@example.com"), TSTRING(u"a b@example.com")}) {
        auto m = Message(25, {bad});
        kvtest::RaisedBySend<eMailMessageError>(*m);
    }
    EXPECT_TRUE(modules.Loads().empty());
}

TEST_F(SmtpMail, ServerAddressesAndConnections)
{
    // 256 does not fit in one part of a dotted address, so the text is no valid address. That is
    // reported apart from a valid address that refuses the connection, as below.
    auto dotted = Message(25, {u"one@example.com"}, u"b", u"192.0.2.256");
    EXPECT_EQ(kvtest::RaisedBySend<eMailSMTPIPUnresolvable>(*dotted), u"Server: 192.0.2.256");

    // A port nobody listens on.
    const int port = kvtest::FreeLoopbackPort();
    auto refused = Message(port, {u"one@example.com"});
    EXPECT_EQ(kvtest::RaisedBySend<eMailSMTPOpenConnection>(*refused), u"Server: 127.0.0.1");
}

TEST_F(SmtpMail, WinsockFailures)
{
    {
        // Each block has its own backends, so a fault does not reach the next one. The message is
        // declared after them and so is destroyed first, while they are still in place.
        cFaultModuleBackend modules;
        // The library loads but lacks one function, which raises the same error as a library that
        // cannot be loaded. The module that did load has to be released again, so none is held
        // afterwards.
        modules.FailExport("recv");
        auto m = Message(25, {u"one@example.com"});
        kvtest::RaisedBySend<eMailSMTPWinsockUnloadable>(*m);
        EXPECT_EQ(modules.Held(), 0);
    }
    {
        cFaultModuleBackend modules;
        modules.Fail("LoadLibraryW", ERROR_MOD_NOT_FOUND);
        auto m = Message(25, {u"one@example.com"});
        kvtest::RaisedBySend<eMailSMTPWinsockUnloadable>(*m);
    }
    {
        cFaultModuleBackend modules;
        cFaultSocketBackend sockets;
        sockets.Fail("WSAStartup", WSASYSNOTREADY);
        auto m = Message(25, {u"one@example.com"});
        kvtest::RaisedBySend<eMailSMTPWinsockDidNotStart>(*m);
        // Asked for once. The low byte of the version word is the major number, so 1 means Winsock
        // 1.0.
        EXPECT_EQ(sockets.Versions(), std::vector<WORD>{1});
        m.reset(); // nothing to stop, and nothing raised
        // WSACleanup may only answer a WSAStartup that succeeded, so it must not be called here.
        // The module is released all the same.
        EXPECT_EQ(sockets.Count("WSACleanup"), 0);
        EXPECT_EQ(modules.Held(), 0);
    }
    {
        cFaultSocketBackend sockets;
        sockets.Fail("socket", WSAEMFILE);
        auto m = Message(25, {u"one@example.com"});
        kvtest::RaisedBySend<eMailSMTPSocket>(*m);
    }
}

TEST_F(SmtpMail, CleanupAndCloseFailuresAfterADeliveredMessage)
{
    // Both calls come after the peer has taken the message, so Send raises although the data has
    // arrived. The two failures have different errors.
    for (const char* call : {"closesocket", "WSACleanup"}) {
        SCOPED_TRACE(call);
        cFaultModuleBackend modules;
        std::string data;
        kvtest::cScriptedSmtpPeer peer([&](kvtest::cPeerConnection& c) { kvtest::AcceptOneMessage(c, &data); });
        cFaultSocketBackend sockets;
        sockets.Fail(call, WSAENETDOWN);
        auto m = Message(peer.Port(), {u"one@example.com"});
        if (std::string(call) == "closesocket")
            kvtest::RaisedBySend<eMailSMTPCloseConnection>(*m);
        else
            kvtest::RaisedBySend<eMailSMTPWinsockCleanup>(*m);
        // Destroying the message after the failure must not raise again. No module may be left
        // held, even when the cleanup itself failed.
        m.reset();
        peer.Finish();
        EXPECT_FALSE(data.empty());
        EXPECT_EQ(modules.Held(), 0);
    }
}

TEST_F(SmtpMail, IncompleteMessagesAnswerFalse)
{
    {
        // The local host name unavailable: nothing after the greeting.
        kvtest::cScriptedSmtpPeer peer([](kvtest::cPeerConnection& c) { kvtest::AcceptOneMessage(c); });
        cFaultSocketBackend sockets;
        sockets.Fail("gethostname", WSAEFAULT);
        auto m = Message(peer.Port(), {u"one@example.com"});
        // Without a host name there is nothing to put into HELO. Send answers false and does not
        // raise, and the peer has read no command.
        EXPECT_FALSE(m->Send());
        EXPECT_TRUE(peer.Finish().empty());
    }
    {
        // An unreadable attachment: the message goes out without it.
        std::string data;
        kvtest::cScriptedSmtpPeer peer([&](kvtest::cPeerConnection& c) { kvtest::AcceptOneMessage(c, &data); });
        auto m = Message(peer.Port(), {u"one@example.com"}, u"just the body\n");
        m->AddAttachment(u"/nonexistent/korvane-report.txt");
        // The answer is false although the message was delivered. The mail-program sender answers
        // true in the same case.
        EXPECT_FALSE(m->Send());
        peer.Finish();
        // The body's own line end is followed directly by "\r\n.\r\n", without the additional \r\n
        // that the complete message in the dialogue test has.
        EXPECT_NE(data.find("\r\n\r\njust the body\r\n\r\n.\r\n"), std::string::npos) << data;
    }
}
