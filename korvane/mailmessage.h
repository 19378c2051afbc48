// The mail message the main program sends when it reports by e-mail: sender,
// recipients, subject, body and files to attach, and how they become an
// Internet message. Three senders derive from it and differ only in how the
// message leaves the machine: over SMTP (korvane/smtpmailmessage.h), through
// Simple MAPI (korvane/mapimailmessage.h) and through the administrator's
// mail program on a pipe (korvane/pipedmailmessage.h).
//
// The message as the SMTP and pipe senders send it (MakeMessageText), every
// line ended by CR LF:
//   MIME-Version: 1.0
//   Date: <the run's start time, RFC 822, local time with the zone offset>
//   From: "<from name>" <<from>>          (the bare address without a name)
//   To: <recipients, separated by ", ">
//   Subject: <subject; one encoded word when it holds 8-bit bytes>
//   Content-Type: text/plain
//   Content-Transfer-Encoding: 7bit       (or quoted-printable)
//   <empty line>
//   <body, then "\r\n" and each attachment's bytes, then "\r\n">
// The body is quoted-printable (with this system's form, below) when it
// holds a byte of 0x80 or above, or a line longer than 998 bytes, which
// 7bit text may not hold. No header value is folded.
//
// All text on the wire is narrow: the wide strings are converted in the
// current locale (WideToNarrow, which raises eCharacterEncoding for text
// without a narrow form).
#pragma once

#include "platform/tchar.h"

#include <string>
#include <vector>

namespace korvane {

// A transfer encoding of message text.
class iMimeEncoding {
public:
    virtual ~iMimeEncoding() = default;
    // The text encoded. lineLength: a soft line break after every
    // (lineLength - 3) / 3 input bytes, -1 for none; outputLimit: the
    // encoding stops once the output reaches outputLimit - 3 characters, -1
    // for no limit.
    virtual std::string Encode(const std::string& text, int lineLength, int outputLimit) const = 0;
    // The letter that names the encoding inside an encoded word.
    virtual std::string GetEncodingLetter() const = 0;
    // The Content-Transfer-Encoding token.
    virtual std::string GetTransferEncodingName() const = 0;
};

// Quoted-printable in this system's form: every byte but 33 to 60 and 62 to
// 126 becomes "=" and two upper-case hexadecimal digits (space, tab, CR and
// LF included: line structure comes from the soft line breaks alone), and
// each input byte counts 3 towards the line length whether it was escaped or
// not. One instance per process.
class cQuotedPrintableEncoding : public iMimeEncoding {
public:
    static const cQuotedPrintableEncoding& GetInstance();

    std::string Encode(const std::string& text, int lineLength, int outputLimit) const override;
    std::string GetEncodingLetter() const override { return "Q"; }
    std::string GetTransferEncodingName() const override { return "quoted-printable"; }

    static bool NeedsEscape(unsigned char byte);
    // The byte as two upper-case hexadecimal digits.
    static std::string HexDigits(unsigned char byte);
};

class cMailMessage {
public:
    cMailMessage() = default;
    virtual ~cMailMessage() = default;
    cMailMessage(const cMailMessage&) = delete;
    cMailMessage& operator=(const cMailMessage&) = delete;

    // Sends the message once. False when ReadyToSend declines it (nothing is
    // done then) or, as each sender says, when it went out incomplete; every
    // other failure raises an error derived from eMailMessageError.
    virtual bool Send() = 0;

    void SetFrom(const TSTRING& from) { mFrom = from; }
    void SetFromName(const TSTRING& name) { mFromName = name; }
    void SetSubject(const TSTRING& subject) { mSubject = subject; }
    void SetBody(const TSTRING& body) { mBody = body; }
    void AddRecipient(const TSTRING& address) { mRecipients.push_back(address); }
    void AddAttachment(const TSTRING& path) { mAttachments.push_back(path); }

    const TSTRING& GetFrom() const { return mFrom; }
    const TSTRING& GetFromName() const { return mFromName; }
    const TSTRING& GetSubject() const { return mSubject; }
    const TSTRING& GetBody() const { return mBody; }
    const std::vector<TSTRING>& GetRecipients() const { return mRecipients; }
    const std::vector<TSTRING>& GetAttachments() const { return mAttachments; }

    // False when the sender address, every recipient or the subject is
    // missing (a recipient that is empty counts as missing). Otherwise an
    // empty body becomes "\r\n", and the answer is true.
    bool ReadyToSend();
    // Refuses what cannot stand in the message's header lines and envelope:
    // raises eMailMessageError (the offending text, display-encoded, as its
    // message) for a sender or recipient that is no plain mail address
    // (platform/mailtext.h) when addressesMustBeMail, else for one holding a
    // control character, and for a from name or subject holding a control
    // character (CR and LF among them). So no part of a policy or report can
    // add a header line, a recipient or a command.
    void CheckHeaderValues(bool addressesMustBeMail) const;

    // The six header lines, each ended by CR LF, without an empty line.
    std::string CreateHeaders() const;
    // The contents of the attachments: "\r\n" before each file's bytes and
    // one at the end ("\r\n" alone without attachments). False when a file
    // could not be opened or read; the bytes appended so far stay.
    bool GetAttachmentsAsText(std::string& text) const;

    // What the SMTP and pipe senders write after the header block.
    struct tMessageText {
        std::string transferEncodingLine; // "Content-Transfer-Encoding: ...\r\n"
        std::string body;                 // the body text as it goes out
        bool attachmentsRead = true;      // false: the attachment text was dropped
    };
    tMessageText MakeMessageText() const;
    // The whole message: the header block, the transfer-encoding line,
    // "\r\n" and the body text.
    std::string MakeMessage(const tMessageText& text) const;

    static std::string FormatHeader(const std::string& name, const std::string& value);
    // FormatHeader, with the value as one encoded word when it holds 8-bit
    // bytes.
    static std::string FormatHeaderEncoded(const std::string& name, const std::string& value);
    // "=?<charset>?Q?<value encoded without line length, output limit 76>?=".
    static std::string MakeEncodedWord(const std::string& value);
    // The MIME name of the locale's character set (the bytes are not
    // converted; the name labels them).
    static std::string GetCharset();
    static bool HasEightBitChars(const std::string& text);
    // Inserts a CR before every LF that does not follow one, walking whole
    // characters of the locale so that a trail byte is never taken for LF.
    static void ConvertLineEndings(std::string& text);
    // The Date value: the run's start time as local time, RFC 822.
    static std::string GetDate();

protected:
    TSTRING mFrom;
    TSTRING mFromName;
    TSTRING mSubject;
    TSTRING mBody;
    std::vector<TSTRING> mRecipients;
    std::vector<TSTRING> mAttachments;
};

} // namespace korvane
