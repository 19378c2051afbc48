/*
 * Turns a sender, recipients, subject, body and attachment files into the bytes of an Internet
 * message. ReadyToSend and CheckHeaderValues vet the fields; MakeMessageText then builds the body,
 * and MakeMessage puts the headers, the encoding line and an empty line before it. The body has to
 * be finished first, because its bytes decide between 7bit and quoted-printable. One encoder
 * serves both the body, with soft line breaks and no limit, and an 8-bit subject, with a limit and
 * no breaks.
 */
#include "korvane/mailmessage.h"
#include "korvane/korvaneerrors.h"

#include "app/appinit.h"
#include "app/kvutil.h"
#include "core/coreerrors.h"
#include "core/file.h"
#include "core/ntmbs.h"
#include "core/timeutil.h"
#include "platform/mailtext.h"
#include "platform/nodestructor.h"

namespace korvane {

namespace {

// The longest line that 7bit text may hold.
constexpr size_t kMaxSevenBitLine = 998;

// CR and LF do not count towards the length: a line of 998 other bytes passes, and the 999th gives
// true.
bool HasLongLine(const std::string& text)
{
    size_t line = 0;
    for (char c : text) {
        if (c == '\n')
            line = 0;
        else if (c != '\r' && ++line > kMaxSevenBitLine)
            return true;
    }
    return false;
}

const std::string kCrLf = "\r\n";

} // namespace

// --- quoted-printable ---------------------------------------------------------

const cQuotedPrintableEncoding& cQuotedPrintableEncoding::GetInstance()
{
    static const tNoDestructor<cQuotedPrintableEncoding> instance;
    return *instance;
}

// Byte 61, the equals sign, is kept out of the plain ranges because it starts an escape and would
// be misread on decoding.
bool cQuotedPrintableEncoding::NeedsEscape(unsigned char byte)
{
    return !((byte >= 33 && byte <= 60) || (byte >= 62 && byte <= 126));
}

std::string cQuotedPrintableEncoding::HexDigits(unsigned char byte)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    return std::string{kHex[byte >> 4], kHex[byte & 15]};
}

std::string cQuotedPrintableEncoding::Encode(const std::string& text, int lineLength, int outputLimit) const
{
    std::string out;
    // Room for three characters per input byte, plus an eighth for soft breaks, which at length 76
    // add 3 characters per 25 bytes.
    out.reserve(text.size() * 3 + text.size() / 8);
    int counter = 0;
    for (char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (NeedsEscape(byte)) {
            out += '=';
            out += HexDigits(byte);
        } else {
            out += c;
        }
        // With a limit of 76 the loop stops at 73 characters or more. A byte adds at most three,
        // so the result holds at most 75 and no escape is cut in half; the rest of the text is
        // left out.
        if (outputLimit != -1 && static_cast<long>(out.size()) >= static_cast<long>(outputLimit) - 3)
            break;
        if (lineLength != -1) {
            counter += 3;
            // At length 76 the counter reaches 75 after 25 bytes. If all were escaped that is 75
            // characters, and the closing equals sign makes 76.
            if (counter >= lineLength - 3) {
                out += "=\r\n";
                counter = 0;
            }
        }
    }
    return out;
}

// --- the message --------------------------------------------------------------

bool cMailMessage::ReadyToSend()
{
    if (mFrom.empty() || mRecipients.empty() || mSubject.empty())
        return false;
    for (const TSTRING& r : mRecipients)
        if (r.empty())
            return false;
    if (mBody.empty())
        mBody = u"\r\n";
    return true;
}

void cMailMessage::CheckHeaderValues(bool addressesMustBeMail) const
{
    auto refuse = [](const TSTRING& text) { throw eMailMessageError(cKVUtil::DisplayEncode(text)); };
    auto checkAddress = [&](const TSTRING& address) {
        const std::string narrow = WideToNarrow(address);
        if (addressesMustBeMail ? !IsMailAddress(narrow) : HasControlChars(narrow))
            refuse(address);
    };
    checkAddress(mFrom);
    for (const TSTRING& r : mRecipients)
        checkAddress(r);
    for (const TSTRING* text : {&mFromName, &mSubject})
        if (HasControlChars(WideToNarrow(*text)))
            refuse(*text);
}

std::string cMailMessage::FormatHeader(const std::string& name, const std::string& value)
{
    return name + ": " + value + kCrLf;
}

std::string cMailMessage::FormatHeaderEncoded(const std::string& name, const std::string& value)
{
    return FormatHeader(name, HasEightBitChars(value) ? MakeEncodedWord(value) : value);
}

std::string cMailMessage::MakeEncodedWord(const std::string& value)
{
    const iMimeEncoding& encoding = cQuotedPrintableEncoding::GetInstance();
    // A line length of -1 keeps soft breaks out, since their CR LF would split the header line.
    return "=?" + GetCharset() + "?" + encoding.GetEncodingLetter() + "?" + encoding.Encode(value, -1, 76) + "?=";
}

std::string cMailMessage::GetCharset() { return MailCharsetName(); }

bool cMailMessage::HasEightBitChars(const std::string& text)
{
    // Where plain char is signed, bytes from 0x80 up are negative, and without the cast the
    // comparison would miss them.
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    return false;
}

void cMailMessage::ConvertLineEndings(std::string& text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 32);
    const char* p = text.c_str();
    const char* const end = p + text.size();
    bool afterCr = false;
    while (p < end) {
        // A zero byte is a character of its own (the walk is not cut there).
        const char* next = *p ? NextMultibyteChar(p) : p + 1;
        // Moves on at least one byte, so that a character the locale cannot step over does not
        // stall the loop.
        if (next == p)
            next = p + 1;
        // "a\nb" becomes "a\r\nb", while an existing CR LF stays as it is, so text that was
        // already converted comes out unchanged.
        if (next - p == 1 && *p == '\n' && !afterCr)
            out += '\r';
        afterCr = next - p == 1 && *p == '\r';
        out.append(p, next);
        p = next;
    }
    text.swap(out);
}

std::string cMailMessage::GetDate()
{
    // A start time that gives no local time is replaced by the current time.
    std::tm* local = cTimeUtil::ToLocalTm(cAppInit::GetStartTime());
    if (!local)
        local = cTimeUtil::ToLocalTm(cTimeUtil::Now());
    return WideToNarrow(cTimeUtil::FormatRfc822Date(local));
}

std::string cMailMessage::CreateHeaders() const
{
    std::string from = WideToNarrow(mFrom);
    if (!mFromName.empty())
        from = "\"" + WideToNarrow(mFromName) + "\" <" + from + ">";
    std::string to;
    for (const TSTRING& r : mRecipients) {
        if (!to.empty())
            to += ", ";
        to += WideToNarrow(r);
    }
    return FormatHeader("MIME-Version", "1.0") + FormatHeader("Date", GetDate()) + FormatHeader("From", from)
        + FormatHeader("To", to) + FormatHeaderEncoded("Subject", WideToNarrow(mSubject))
        + FormatHeader("Content-Type", "text/plain");
}

bool cMailMessage::GetAttachmentsAsText(std::string& text) const
{
    text.clear();
    bool ok = true;
    // Two files holding A and B give "\r\nA\r\nB\r\n". A file that fails clears ok, but the loop
    // goes on with the next one.
    for (const TSTRING& path : mAttachments) {
        text += kCrLf;
        cFile file;
        try {
            file.Open(path);
            char block[2048];
            for (;;) {
                const int64_t n = file.Read(block, sizeof block);
                if (n <= 0)
                    break;
                text.append(block, static_cast<size_t>(n));
            }
            file.Close();
        } catch (const eFile&) {
            ok = false;
        }
    }
    text += kCrLf;
    return ok;
}

cMailMessage::tMessageText cMailMessage::MakeMessageText() const
{
    tMessageText m;
    m.body = WideToNarrow(mBody);
    std::string attachments;
    m.attachmentsRead = GetAttachmentsAsText(attachments);
    // One unreadable file drops the text of all attachments; the caller learns of it from
    // attachmentsRead.
    if (m.attachmentsRead)
        m.body += attachments;
    // Runs after the attachments are added, so their line ends are converted too, and before the
    // encoding, which turns CR and LF into escapes.
    ConvertLineEndings(m.body);
    std::string token = "7bit";
    if (HasEightBitChars(m.body) || HasLongLine(m.body)) {
        const iMimeEncoding& encoding = cQuotedPrintableEncoding::GetInstance();
        m.body = encoding.Encode(m.body, 76, -1);
        token = encoding.GetTransferEncodingName();
    }
    m.transferEncodingLine = "Content-Transfer-Encoding: " + token + kCrLf;
    return m;
}

std::string cMailMessage::MakeMessage(const tMessageText& text) const
{
    return CreateHeaders() + text.transferEncodingLine + kCrLf + text.body;
}

} // namespace korvane
