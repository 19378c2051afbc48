// The mail message: its header block, body text, quoted-printable form,
// encoded words, line ends, attachments and the checks before sending.
#include "korvane/korvaneerrors.h"
#include "korvane/mailmessage.h"

#include "tests/korvane/mailtestutil.h"
#include "tests/support/app/appstart.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

using namespace korvane;

namespace {

// A sender that sends nothing: the message's own operations under test.
class cTestMessage : public cMailMessage {
public:
    bool Send() override { return ReadyToSend(); }
};

class MailMessage : public ::testing::Test {
protected:
    void SetUp() override { kvtest::StartApp(); }
    kvtest::cTempDir dir;
};

// Passing -1 switches a rule off: without a lineLength there are no soft breaks, and without a
// limit the whole text is encoded.
std::string Encode(const std::string& text, int lineLength, int limit)
{
    return cQuotedPrintableEncoding::GetInstance().Encode(text, lineLength, limit);
}

} // namespace

TEST_F(MailMessage, WholeSevenBitMessageWithAttachments)
{
    kvtest::cScopedTimeZone zone(kvtest::kMailTestZone);
    // The line with a leading dot must come out unchanged below, since MakeMessage does no dot
    // doubling. The second file already has CR LF, which must not become CR CR LF, and has no line
    // end at its close.
    const std::string first = dir.WriteFile("first.txt", "report line\n.dot line\n");
    const std::string second = dir.WriteFile("second.txt", "crlf\r\nend");
    cTestMessage m;
    kvtest::FillMessage(m, {u"a@example.com", u"b@example.com"}, u"KVReport host V:1 S:0 A:1 R:0 C:0",
                        u"body one\nbody two\n");
    m.AddAttachment(TSTRING(first.begin(), first.end()));
    m.AddAttachment(TSTRING(second.begin(), second.end()));
    ASSERT_TRUE(m.ReadyToSend());

    const cMailMessage::tMessageText text = m.MakeMessageText();
    EXPECT_TRUE(text.attachmentsRead);
    // Each attachment is put in after a CR LF of its own, and one more CR LF closes the text. That
    // is why a blank line follows "body two" and a line end follows "end", which had none.
    EXPECT_EQ(m.MakeMessage(text),
              kvtest::ExpectedHeaders("a@example.com, b@example.com", "KVReport host V:1 S:0 A:1 R:0 C:0")
                  + "Content-Transfer-Encoding: 7bit\r\n"
                    "\r\n"
                    "body one\r\nbody two\r\n"
                    "\r\nreport line\r\n.dot line\r\n"
                    "\r\ncrlf\r\nend"
                    "\r\n");
}

TEST_F(MailMessage, EmptyBodyIsOneLineEnd)
{
    kvtest::cScopedTimeZone zone(kvtest::kMailTestZone);
    cTestMessage m;
    kvtest::FillMessage(m, {u"a@example.com"}, u"subject", u"");
    ASSERT_TRUE(m.ReadyToSend());
    // The empty body reads back as one CR LF. The text made from it has two, the second being the
    // one that closes the attachment part even when there are no attachments.
    EXPECT_EQ(m.GetBody(), u"\r\n");
    const cMailMessage::tMessageText text = m.MakeMessageText();
    EXPECT_EQ(text.transferEncodingLine, "Content-Transfer-Encoding: 7bit\r\n");
    EXPECT_EQ(text.body, "\r\n\r\n");
}

TEST_F(MailMessage, EightBitBodyIsQuotedPrintableWithSoftBreaks)
{
    // The locale decides the bytes: in ISO-8859-1 the e-acute is the single byte E9, the 26th of
    // the body and so the first after the soft break. In UTF-8 it would be two bytes.
    KV_USE_LOCALE(locale, "en_US.ISO-8859-1");
    kvtest::cScopedTimeZone zone(kvtest::kMailTestZone);
    cTestMessage m;
    kvtest::FillMessage(m, {u"a@example.com"}, u"plain subject", u"abcdefghijklmnopqrstuvwxy\u00E9\n");
    ASSERT_TRUE(m.ReadyToSend());
    const cMailMessage::tMessageText text = m.MakeMessageText();
    // 25 bytes, a soft break, then the rest: e-acute and the two CR LF pairs.
    EXPECT_EQ(m.MakeMessage(text), kvtest::ExpectedHeaders("a@example.com", "plain subject")
                                       + "Content-Transfer-Encoding: quoted-printable\r\n"
                                         "\r\n"
                                         "abcdefghijklmnopqrstuvwxy=\r\n"
                                         "=E9=0D=0A=0D=0A");
}

TEST_F(MailMessage, LongLineMakesBodyQuotedPrintable)
{
    cTestMessage m;
    // 998 characters is the longest line that Internet mail allows without its CR LF, so 999
    // forces the encoding although every character is plain ASCII.
    kvtest::FillMessage(m, {u"a@example.com"}, u"s", TSTRING(999, u'x'));
    ASSERT_TRUE(m.ReadyToSend());
    EXPECT_EQ(m.MakeMessageText().transferEncodingLine, "Content-Transfer-Encoding: quoted-printable\r\n");
    // The same message goes back to 7bit, so the encoding is chosen anew by each MakeMessageText
    // call and not kept from the last one.
    m.SetBody(TSTRING(998, u'x'));
    EXPECT_EQ(m.MakeMessageText().transferEncodingLine, "Content-Transfer-Encoding: 7bit\r\n");
}

TEST(QuotedPrintable, Escapes)
{
    // The cases sit at the edges of what passes unescaped: '~' (0x7E) stays while DEL (0x7F),
    // space and tab do not, and '=' is escaped because it starts an escape. CR and LF are escaped
    // as well, so line ends of the text never appear as real ones.
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"a=b c", "a=3Db=20c"},
        {"\t", "=09"},
        {"~", "~"},
        {"\x7F", "=7F"},
        {"<=>", "<=3D>"},
        {"\r\n", "=0D=0A"},
        {"\xE9\xFF", "=E9=FF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Encode(c.in, -1, -1), c.out) << c.in;
    EXPECT_FALSE(cQuotedPrintableEncoding::NeedsEscape('!'));
    EXPECT_TRUE(cQuotedPrintableEncoding::NeedsEscape('='));
    EXPECT_EQ(cQuotedPrintableEncoding::HexDigits('\r'), "0D");
}

TEST(QuotedPrintable, SoftBreakAfterEveryTwentyFiveBytes)
{
    EXPECT_EQ(Encode(std::string(30, 'x'), 76, -1), std::string(25, 'x') + "=\r\n" + std::string(5, 'x'));
    // The break follows the 25th byte at once, without looking whether more input comes, so a text
    // of exactly 25 bytes ends in a soft break.
    EXPECT_EQ(Encode(std::string(25, 'x'), 76, -1), std::string(25, 'x') + "=\r\n");
    // Escaped bytes count the same: 25 of them make a line of 75 and the "=".
    std::string escaped;
    for (int i = 0; i < 25; ++i)
        escaped += "=E9";
    EXPECT_EQ(Encode(std::string(26, '\xE9'), 76, -1), escaped + "=\r\n=E9");
}

TEST(QuotedPrintable, OutputLimitCutsAfterTheByteThatReachesIt)
{
    // The encoder stops once no more than three characters of the limit are left. Plain bytes stop
    // at 73, as 76 - 73 = 3. Escaped ones have 72 after 24 bytes, which leaves 4, so a 25th goes
    // in and makes 75. An escape is never cut in the middle.
    EXPECT_EQ(Encode(std::string(100, 'a'), -1, 76), std::string(73, 'a'));
    std::string escaped;
    for (int i = 0; i < 25; ++i)
        escaped += "=E9";
    EXPECT_EQ(Encode(std::string(40, '\xE9'), -1, 76), escaped);
}

TEST_F(MailMessage, SubjectHeader)
{
    KV_USE_LOCALE(locale, "en_US.ISO-8859-1");
    EXPECT_EQ(cMailMessage::FormatHeaderEncoded("Subject", "plain text"), "Subject: plain text\r\n");
    // One byte outside ASCII turns the whole value into an encoded word, its plain letters
    // included, and the space becomes =20. The charset in the word is the one of the locale set
    // above.
    EXPECT_EQ(cMailMessage::FormatHeaderEncoded("Subject", "Caf\xE9 ok"), "Subject: =?ISO-8859-1?Q?Caf=E9=20ok?=\r\n");
    std::string cut;
    for (int i = 0; i < 25; ++i)
        cut += "=E9";
    // The 76-character output limit applies inside an encoded word: of 40 bytes 25 are kept, and
    // the rest is dropped instead of going into a second word.
    EXPECT_EQ(cMailMessage::MakeEncodedWord(std::string(40, '\xE9')), "=?ISO-8859-1?Q?" + cut + "?=");
}

TEST_F(MailMessage, CharsetNamesTheLocalesBytes)
{
    {
        // Each locale is held in a block of its own so that it ends before the next one is set.
        kvtest::cScopedLocale c("C");
        EXPECT_EQ(cMailMessage::GetCharset(), "US-ASCII");
    }
    {
        KV_USE_LOCALE(utf8, "en_US.UTF-8");
        EXPECT_EQ(cMailMessage::GetCharset(), "UTF-8");
        // The e-acute is two bytes in UTF-8, and each is escaped by itself.
        EXPECT_EQ(cMailMessage::FormatHeaderEncoded("Subject", "\xC3\xA9"), "Subject: =?UTF-8?Q?=C3=A9?=\r\n");
    }
}

TEST_F(MailMessage, FromLineWithAndWithoutName)
{
    kvtest::cScopedTimeZone zone(kvtest::kMailTestZone);
    cTestMessage m;
    kvtest::FillMessage(m, {u"a@example.com"}, u"s", u"b");
    // The CR LF in front ties the match to the start of a header line, and the one behind it to
    // the end, so extra text on the line would fail.
    EXPECT_NE(m.CreateHeaders().find("\r\nFrom: \"Korvane Test\" <korvane@host.kvtest.example>\r\n"),
              std::string::npos);
    // With an empty name the address stands bare, with neither quotes nor angle brackets.
    m.SetFromName(u"");
    EXPECT_NE(m.CreateHeaders().find("\r\nFrom: korvane@host.kvtest.example\r\n"), std::string::npos);
}

TEST(MailLineEnds, LoneLineFeedsGetCarriageReturns)
{
    // A line feed gets a carriage return only when none stands before it, and a lone carriage
    // return is left as it is: "x\ny\r\nz\r" grows by one byte only. The lengths 4 and 5 keep the
    // zero byte in the last case, where a plain literal would end.
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"x\ny\r\nz\r", "x\r\ny\r\nz\r"},
        {"", ""},
        {"\n\n", "\r\n\r\n"},
        {"a\r\rb\n", "a\r\rb\r\n"},
        {std::string("a\0\nb", 4), std::string("a\0\r\nb", 5)},
    };
    for (const auto& c : cases) {
        std::string text = c.in;
        cMailMessage::ConvertLineEndings(text);
        EXPECT_EQ(text, c.out);
    }
}

TEST_F(MailMessage, UnreadableAttachmentIsDroppedAndReported)
{
    const std::string first = dir.WriteFile("first.txt", "F1");
    cTestMessage m;
    kvtest::FillMessage(m, {u"a@example.com"}, u"s", u"body");
    m.AddAttachment(TSTRING(first.begin(), first.end()));
    m.AddAttachment(u"/nonexistent/korvane/attachment.txt");
    std::string text;
    EXPECT_FALSE(m.GetAttachmentsAsText(text));
    // The unreadable file still leaves its leading CR LF: CR LF and "F1", CR LF for the missing
    // file, then the closing CR LF.
    EXPECT_EQ(text, "\r\nF1\r\n\r\n");
    ASSERT_TRUE(m.ReadyToSend());
    const cMailMessage::tMessageText message = m.MakeMessageText();
    EXPECT_FALSE(message.attachmentsRead);
    // One unreadable file takes all attachment text out of the message, "F1" and the closing CR LF
    // included; attachmentsRead is what tells the caller.
    EXPECT_EQ(message.body, "body");

    cTestMessage none;
    // `text` still holds the result from above, so this also shows that the call replaces the
    // string and does not append to it.
    EXPECT_TRUE(none.GetAttachmentsAsText(text));
    EXPECT_EQ(text, "\r\n");
}

TEST_F(MailMessage, ReadyToSendNeedsSenderRecipientAndSubject)
{
    // Every row after the first spoils one field of the complete one, so a false answer can have
    // one cause only. An empty recipient counts even beside a good one.
    const struct {
        const char* what;
        TSTRING from;
        std::vector<TSTRING> to;
        TSTRING subject;
        bool ready;
    } cases[] = {
        {"complete", u"k@h", {u"a@b"}, u"s", true},
        {"no sender", u"", {u"a@b"}, u"s", false},
        {"no recipient", u"k@h", {}, u"s", false},
        {"an empty recipient", u"k@h", {u"a@b", u""}, u"s", false},
        {"no subject", u"k@h", {u"a@b"}, u"", false},
    };
    for (const auto& c : cases) {
        cTestMessage m;
        m.SetFrom(c.from);
        for (const TSTRING& r : c.to)
            m.AddRecipient(r);
        m.SetSubject(c.subject);
        EXPECT_EQ(m.ReadyToSend(), c.ready) << c.what;
    }
}

TEST_F(MailMessage, HeaderValuesThatWouldAddLinesOrRecipientsAreRefused)
{
    // Line breaks are refused in both modes, since they would start a new header or command. A
    // comma or a space in the recipient is refused only where it must be a mail address, because a
    // name may hold them.
    const struct {
        const char* what;
        TSTRING recipient;
        TSTRING subject;
        TSTRING fromName;
        bool mailOk;  // with addresses that must be mail addresses
        bool namesOk; // with recipients that may be names (Simple MAPI)
    } cases[] = {
        {"plain", u"a@example.com", u"subject", u"Korvane", true, true},
        {"a bare local name", u"root", u"subject", u"Korvane", true, true},
        {"a header after the address", u"a@example.com\r\nBcc: x@evil.example", u"s", u"K", false, false},
        {"a second recipient", u"a@example.com, x@evil.example", u"s", u"K", false, true},
        {"angle brackets", u"a@example.com>\r\nRCPT TO:<x@evil.example", u"s", u"K", false, false},
        {"a display name", u"John Smith", u"s", u"K", false, true},
        {"a line feed in the subject", u"a@example.com", u"s\nBcc: x@evil.example", u"K", false, false},
        {"a carriage return in the name", u"a@example.com", u"s", u"K\rX", false, false},
    };
    for (const auto& c : cases) {
        cTestMessage m;
        // The sender is good in every row, so a throw comes from the row's own values.
        m.SetFrom(u"korvane@host");
        m.AddRecipient(c.recipient);
        m.SetSubject(c.subject);
        m.SetFromName(c.fromName);
        if (c.mailOk)
            EXPECT_NO_THROW(m.CheckHeaderValues(true)) << c.what;
        else
            EXPECT_THROW(m.CheckHeaderValues(true), eMailMessageError) << c.what;
        if (c.namesOk)
            EXPECT_NO_THROW(m.CheckHeaderValues(false)) << c.what;
        else
            EXPECT_THROW(m.CheckHeaderValues(false), eMailMessageError) << c.what;
    }
}
