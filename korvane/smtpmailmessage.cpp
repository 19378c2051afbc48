/*
 * Speaks SMTP over a socket, with the Winsock functions looked up at run time in a library the
 * object loads itself. Send builds the headers and body first, then runs StartWinsock,
 * OpenConnection, RunDialogue, CloseConnection and CleanupWinsock in that order. RunDialogue pairs
 * commands sent by SendText with WaitForReply, which keeps bytes beyond one reply in mPending for
 * the next call. A refusal is an exception, and whatever is then still held (socket, Winsock,
 * library) is given back by the destructor.
 */
#include "korvane/smtpmailmessage.h"
#include "korvane/korvaneerrors.h"
#include "korvane/korvanepackage.h"

#include "core/ntmbs.h"

#include <chrono>
#include <cstring>

namespace korvane {

namespace {

// A reply longer than this has no end: it is taken as it stands.
constexpr size_t kMaxReply = 64 * 1024;

const std::string kCrLf = "\r\n";

// A line of a reply that more lines follow: three digits and "-".
bool IsContinuationLine(std::string_view line)
{
    return line.size() >= 4 && line[0] >= '0' && line[0] <= '9' && line[1] >= '0' && line[1] <= '9'
        && line[2] >= '0' && line[2] <= '9' && line[3] == '-';
}

// The end of the first complete reply in the bytes (just after its final
// line's LF), or 0 when none is complete yet.
size_t ReplyEnd(const std::string& bytes)
{
    // For "250-a\r\n250 b\r\n" the first line feed is at 6 and its line is a continuation, so the
    // search restarts at 7; the second, at 13, ends a final line and the answer is 14.
    size_t start = 0;
    for (;;) {
        const size_t lf = bytes.find('\n', start);
        if (lf == std::string::npos)
            return 0;
        if (!IsContinuationLine(std::string_view(bytes).substr(start, lf - start)))
            return lf + 1;
        start = lf + 1;
    }
}

// The leading decimal number of the reply, as the runtime reads it: blanks
// skipped, a sign, digits up to the first non-digit; 0 when there is none.
long ReplyCode(const std::string& reply)
{
    size_t i = 0;
    while (i < reply.size() && (reply[i] == ' ' || (reply[i] >= '\t' && reply[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < reply.size() && (reply[i] == '+' || reply[i] == '-'))
        negative = reply[i++] == '-';
    long code = 0;
    // The bound stops the number after at most six significant digits, 999999 at the highest, so a
    // long run of digits cannot overflow the code.
    for (; i < reply.size() && reply[i] >= '0' && reply[i] <= '9' && code < 100000; ++i)
        code = code * 10 + (reply[i] - '0');
    return negative ? -code : code;
}

// Each byte widened to one character.
TSTRING Widened(const std::string& bytes)
{
    TSTRING text;
    text.reserve(bytes.size());
    for (char c : bytes)
        text.push_back(static_cast<unsigned char>(c));
    return text;
}

// The body with one more period before every line that begins with one.
std::string DotStuffed(const std::string& body)
{
    std::string out;
    out.reserve(body.size() + 16);
    bool lineStart = true;
    for (char c : body) {
        // The body ".a\nb\n.\n" becomes "..a\nb\n..\n", so no line of it can be the lone period
        // that ends the message.
        if (lineStart && c == '.')
            out += '.';
        out += c;
        lineStart = c == '\n';
    }
    return out;
}

template <class F>
bool TakeEntryPoint(HMODULE library, const char* name, F& slot)
{
    const FARPROC proc = GetProcAddress(library, name);
    slot = reinterpret_cast<F>(proc);
    return proc != nullptr;
}

} // namespace

cSMTPMailMessage::cSMTPMailMessage(const TSTRING& server, uint16_t port) : mServer(server), mPort(port) {}

cSMTPMailMessage::~cSMTPMailMessage()
{
    // Order matters: the socket is closed and Winsock cleaned up through pointers into the
    // library, so the library is unloaded last.
    if (mSocket != INVALID_SOCKET && mWinsock.closeSocket)
        mWinsock.closeSocket(mSocket);
    if (mStarted)
        mWinsock.cleanup();
    if (mLibrary)
        FreeLibrary(mLibrary);
}

bool cSMTPMailMessage::StartWinsock()
{
    // A library still held means Winsock was not cleaned up since the last start; the answer false
    // makes Send give up.
    if (mLibrary)
        return false;
    mLibrary = LoadLibraryW(u"WSOCK32.DLL");
    if (!mLibrary)
        throw eMailSMTPWinsockUnloadable();
    tWinsock& w = mWinsock;
    const bool complete = TakeEntryPoint(mLibrary, "WSAStartup", w.startup)
        && TakeEntryPoint(mLibrary, "WSACleanup", w.cleanup) && TakeEntryPoint(mLibrary, "socket", w.socket)
        && TakeEntryPoint(mLibrary, "inet_addr", w.inetAddr)
        && TakeEntryPoint(mLibrary, "gethostname", w.getHostName)
        && TakeEntryPoint(mLibrary, "gethostbyname", w.getHostByName)
        && TakeEntryPoint(mLibrary, "connect", w.connect) && TakeEntryPoint(mLibrary, "closesocket", w.closeSocket)
        && TakeEntryPoint(mLibrary, "send", w.send) && TakeEntryPoint(mLibrary, "recv", w.recv)
        && TakeEntryPoint(mLibrary, "select", w.select)
        && TakeEntryPoint(mLibrary, "WSAGetLastError", w.getLastError)
        && TakeEntryPoint(mLibrary, "ntohl", w.toHostLong) && TakeEntryPoint(mLibrary, "htonl", w.toNetLong)
        && TakeEntryPoint(mLibrary, "ntohs", w.toHostShort) && TakeEntryPoint(mLibrary, "htons", w.toNetShort);
    if (!complete) {
        FreeLibrary(mLibrary);
        mLibrary = nullptr;
        // The entry points already taken point into the unloaded library, so the table is emptied
        // with it.
        mWinsock = tWinsock();
        throw eMailSMTPWinsockUnloadable();
    }
    WSADATA data{};
    if (w.startup(MAKEWORD(1, 0), &data) != 0)
        throw eMailSMTPWinsockDidNotStart();
    mStarted = true;
    return true;
}

bool cSMTPMailMessage::CleanupWinsock()
{
    if (!mLibrary)
        return false;
    const int result = mStarted ? mWinsock.cleanup() : 0;
    // State is cleared before a failed cleanup is raised, so the destructor does not repeat it.
    mStarted = false;
    FreeLibrary(mLibrary);
    mLibrary = nullptr;
    mWinsock = tWinsock();
    if (result != 0)
        throw eMailSMTPWinsockCleanup();
    return true;
}

uint32_t cSMTPMailMessage::ResolveHost()
{
    const std::string name = WideToNarrow(mServer);
    bool dotted = !name.empty();
    for (char c : name)
        dotted &= (c >= '0' && c <= '9') || c == '.';
    if (dotted)
        return mWinsock.inetAddr(name.c_str());
    const hostent* host = mWinsock.getHostByName(name.c_str());
    if (!host || host->h_addrtype != AF_INET || host->h_length != 4 || !host->h_addr_list || !host->h_addr_list[0])
        return INADDR_NONE;
    uint32_t address;
    // The host entry holds the address in network byte order, which is what s_addr takes, so the
    // bytes are copied unchanged.
    std::memcpy(&address, host->h_addr_list[0], sizeof address);
    return address;
}

bool cSMTPMailMessage::OpenConnection()
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = mWinsock.toNetShort(mPort);
    address.sin_addr.s_addr = ResolveHost();
    // Bytes left from an earlier connection would be taken for this server's greeting.
    mPending.clear();
    if (address.sin_addr.s_addr == INADDR_NONE)
        throw eMailSMTPIPUnresolvable(KorvaneString(STR_KV_SMTP_SERVER) + mServer);
    mSocket = mWinsock.socket(AF_INET, SOCK_STREAM, 0);
    if (mSocket == INVALID_SOCKET)
        throw eMailSMTPSocket(TSTRING());
    if (mWinsock.connect(mSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0)
        throw eMailSMTPOpenConnection(KorvaneString(STR_KV_SMTP_SERVER) + mServer);
    return true;
}

bool cSMTPMailMessage::CloseConnection()
{
    if (mSocket == INVALID_SOCKET)
        return true;
    const int result = mWinsock.closeSocket(mSocket);
    mSocket = INVALID_SOCKET;
    if (result != 0)
        throw eMailSMTPCloseConnection(TSTRING());
    return true;
}

void cSMTPMailMessage::SendText(const std::string& text)
{
    mWinsock.send(mSocket, text.data(), static_cast<int>(text.size()), 0);
}

bool cSMTPMailMessage::WaitForReply()
{
    using tClock = std::chrono::steady_clock;
    // One deadline covers the whole reply, so a server sending a byte at a time cannot stretch the
    // wait.
    const tClock::time_point deadline = tClock::now() + std::chrono::seconds(mReplyTimeout);
    size_t end = ReplyEnd(mPending);
    bool closed = false;
    while (end == 0 && mPending.size() <= kMaxReply) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - tClock::now());
        if (left.count() <= 0)
            break;
        fd_set readSet;
        FD_ZERO(&readSet);
        FD_SET(static_cast<int>(mSocket), &readSet);
        // Whole seconds and the rest: 2500000 microseconds become 2 and 500000.
        timeval timeout{static_cast<time_t>(left.count() / 1000000), static_cast<suseconds_t>(left.count() % 1000000)};
        const int ready = mWinsock.select(static_cast<int>(mSocket) + 1, &readSet, nullptr, nullptr, &timeout);
        if (ready != 1) {
            closed = ready < 0;
            break;
        }
        char buffer[512];
        const int received = mWinsock.recv(mSocket, buffer, sizeof buffer, 0);
        if (received <= 0) {
            closed = true;
            break;
        }
        mPending.append(buffer, static_cast<size_t>(received));
        end = ReplyEnd(mPending);
    }
    // Nothing at all says so; without a final line (time-out, closed
    // connection, no end), the reply is what came.
    const TSTRING server = KorvaneString(STR_KV_SMTP_SERVER) + mServer;
    if (mPending.empty() && closed)
        throw eMailSMTPConnectionClosed(server);
    if (mPending.empty())
        throw eMailSMTPNoReply(server);
    if (end == 0)
        end = mPending.size();
    const std::string reply = mPending.substr(0, end);
    mPending.erase(0, end);
    const long code = ReplyCode(reply);
    // 250 passes and so does 354, the go-ahead after DATA; 550, or a reply with no number (0),
    // raises.
    if (code >= 200 && code <= 399)
        return true;
    throw eMailSMTPServer(KorvaneString(STR_KV_SMTP_ERROR_NUMBER) + Widened(reply));
}

bool cSMTPMailMessage::RunDialogue(const std::string& headers, const tMessageText& text)
{
    // The server speaks first: its greeting is awaited before HELO.
    WaitForReply();
    char host[256] = "";
    if (mWinsock.getHostName(host, sizeof host) < 0)
        return false;
    host[sizeof host - 1] = '\0';
    SendText("HELO " + std::string(host) + kCrLf);
    WaitForReply();
    SendText("MAIL FROM:<" + WideToNarrow(mFrom) + ">" + kCrLf);
    WaitForReply();
    // One refused recipient raises out of the loop, before DATA, so nobody gets the message.
    for (const TSTRING& recipient : mRecipients) {
        SendText("RCPT TO:<" + WideToNarrow(recipient) + ">" + kCrLf);
        WaitForReply();
    }
    SendText("DATA" + kCrLf);
    WaitForReply();
    SendText(headers);
    SendText(text.transferEncodingLine);
    SendText(kCrLf);
    SendText(DotStuffed(text.body));
    // The leading line break ends the body's last line even when the body lacks one, so the period
    // stands alone.
    SendText("\r\n.\r\n");
    WaitForReply();
    // The server has accepted the message by now, so the reply to QUIT is not awaited.
    SendText("QUIT" + kCrLf);
    return text.attachmentsRead;
}

bool cSMTPMailMessage::Send()
{
    if (!ReadyToSend())
        return false;
    CheckHeaderValues(true);
    // The whole message is made before the connection opens.
    const std::string headers = CreateHeaders();
    const tMessageText text = MakeMessageText();
    if (!StartWinsock())
        return false;
    OpenConnection();
    const bool dialogue = RunDialogue(headers, text);
    // CloseConnection stands first so that it runs even after a dialogue that answered false;
    // CleanupWinsock below is placed first for the same reason.
    const bool transfer = CloseConnection() && dialogue;
    return CleanupWinsock() && transfer;
}

} // namespace korvane
