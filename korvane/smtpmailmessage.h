// The SMTP sender: the message to an SMTP server over TCP (MAILMETHOD
// "SMTP", with SMTPHOST and SMTPPORT), with Winsock 1.1 loaded from
// WSOCK32.DLL for each message and released after it.
//
// The dialogue: the server's greeting, "HELO <local host name>",
// "MAIL FROM:<from>", one "RCPT TO:<address>" per recipient in order, "DATA",
// the message (korvane/mailmessage.h; every line that begins with a period
// gets one more in front of it) and "\r\n.\r\n", each followed by the
// server's reply, then "QUIT" without waiting for a reply. No extension
// commands (EHLO, authentication, TLS) are spoken. A reply is read as whole
// lines up to its final line (a line whose code is not followed by "-"), so
// a reply split over packets or spread over several lines is read whole; a
// reply code from 200 to 399 is accepted, anything else (a reply that did
// not come within the reply time-out, or a connection closed, included)
// raises eMailSMTPServer with "Error Number:" and the reply as received.
#pragma once

#include "korvane/mailmessage.h"

#include "platform/win32module.h"
#include "platform/win32socket.h"

#include <cstdint>

namespace korvane {

class cSMTPMailMessage : public cMailMessage {
public:
    // The seconds a reply may take.
    static constexpr int DEFAULT_REPLY_TIMEOUT = 60;

    cSMTPMailMessage(const TSTRING& server, uint16_t port);
    // Closes a connection still open and releases the library; raises
    // nothing.
    ~cSMTPMailMessage() override;

    // The whole transfer. False when ReadyToSend declines the message (no
    // connection is made), when the local host name is unavailable, or when
    // an attachment could not be read (the message went out without the
    // attachment text). Raises eMailMessageError for a sender, recipient,
    // from name or subject that cannot stand in the envelope and headers,
    // and the SMTP errors: eMailSMTPWinsockUnloadable, ...DidNotStart,
    // ...IPUnresolvable ("Server: " and the server), ...Socket,
    // ...OpenConnection ("Server: " and the server), ...Server (a reply that
    // is no success), ...NoReply (none in the time allowed) and
    // ...ConnectionClosed (the connection closed before any reply; both
    // "Server: " and the server), ...CloseConnection and ...WinsockCleanup.
    bool Send() override;

    // The seconds each reply may take (default DEFAULT_REPLY_TIMEOUT).
    void SetReplyTimeout(int seconds) { mReplyTimeout = seconds; }

    // Loads WSOCK32.DLL, takes its 16 entry points and starts Winsock 1.0.
    // False when a library is already held.
    bool StartWinsock();
    // Stops Winsock and releases the library; false when none is held.
    bool CleanupWinsock();
    // The server's IPv4 address in network order: a text of digits and
    // periods through inet_addr, anything else through gethostbyname;
    // INADDR_NONE when it does not resolve.
    uint32_t ResolveHost();
    bool OpenConnection();
    bool CloseConnection();
    // Sends the whole text; its answer is not looked at (a broken
    // connection shows at the next reply).
    void SendText(const std::string& text);
    // Reads one reply; true when it is accepted, else raises eMailSMTPServer.
    bool WaitForReply();
    // The dialogue over an open connection: the prepared message text.
    bool RunDialogue(const std::string& headers, const tMessageText& text);

private:
    struct tWinsock {
        LPFN_WSASTARTUP startup = nullptr;
        LPFN_WSACLEANUP cleanup = nullptr;
        LPFN_SOCKET socket = nullptr;
        LPFN_INET_ADDR inetAddr = nullptr;
        LPFN_GETHOSTNAME getHostName = nullptr;
        LPFN_GETHOSTBYNAME getHostByName = nullptr;
        LPFN_CONNECT connect = nullptr;
        LPFN_CLOSESOCKET closeSocket = nullptr;
        LPFN_SEND send = nullptr;
        LPFN_RECV recv = nullptr;
        LPFN_SELECT select = nullptr;
        LPFN_WSAGETLASTERROR getLastError = nullptr;
        LPFN_NTOHL toHostLong = nullptr;
        LPFN_HTONL toNetLong = nullptr;
        LPFN_NTOHS toHostShort = nullptr;
        LPFN_HTONS toNetShort = nullptr;
    };

    TSTRING mServer;
    uint16_t mPort;
    SOCKET mSocket = INVALID_SOCKET;
    HMODULE mLibrary = nullptr;
    bool mStarted = false;
    tWinsock mWinsock;
    int mReplyTimeout = DEFAULT_REPLY_TIMEOUT;
    // Bytes received after the last reply's final line.
    std::string mPending;
};

} // namespace korvane
