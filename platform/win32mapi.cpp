/*
 * Turns a Simple MAPI call into a mail message piped to the sendmail program. MapiSendMail checks
 * the recipients and the subject, then reads the attachments, and only then lets BuildMessage
 * compose the text and RunSendmail deliver it, so a rejected request never starts the program.
 * MapiResolveName and MapiFreeBuffer are a pair: the first records each block it allocates in
 * gBuffers, the second frees only what it finds there, and gBufferLock guards that set.
 * MapiExports publishes the three calls to the module loader.
 */
#include "platform/win32mapi.h"
#include "platform/drivemap.h"
#include "platform/mailtext.h"
#include "platform/nativetext.h"
#include "platform/uniquefd.h"
#include "platform/win32module.h"
#include "platform/win32process.h"
#include "platform/win32profile.h"

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <fcntl.h>
#include <locale.h>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kDefaultSendmail = "/usr/sbin/sendmail";
// The longest line that 7bit text may hold (RFC 5322).
constexpr size_t kMaxLine = 998;

// The buffers MAPIResolveName handed out and MAPIFreeBuffer has not yet
// released.
std::mutex gBufferLock;
std::set<void*> gBuffers;

// Null and "" become the same empty view, so the callers need no null checks. The view points into
// the caller's memory and copies nothing.
std::string_view Text(const char* s) { return s ? std::string_view(s) : std::string_view(); }

// Only text is folded to upper case, and only for ASCII letters, so prefix must already be in
// upper case: "smtp:" matches "SMTP:", but a lower-case prefix would never match a letter.
bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char a = text[i];
        if (a >= 'a' && a <= 'z')
            a = static_cast<char>(a - 'a' + 'A');
        if (a != prefix[i])
            return false;
    }
    return true;
}

// The address of a recipient: its address field less a leading "SMTP:", or
// its name when it has no address.
std::string_view RecipientAddress(const MapiRecipDesc& r)
{
    std::string_view address = Text(r.lpszAddress);
    if (StartsWithNoCase(address, "SMTP:"))
        address.remove_prefix(5);
    // An address of just "SMTP:" is empty once the prefix is gone, so it falls back to the name
    // too. The name is taken as it stands, without removing a prefix.
    return address.empty() ? Text(r.lpszName) : address;
}

bool IsSevenBit(std::string_view text)
{
    size_t line = 0;
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80 || c == '\0')
            return false;
        // The line feed itself is not counted: 998 bytes before it pass, the 999th fails. A
        // carriage return left in the text counts as an ordinary byte.
        line = c == '\n' ? 0 : line + 1;
        if (line > kMaxLine)
            return false;
    }
    return true;
}

// The note with CR LF pairs as LF, the sendmail interface's line end.
std::string UnixLines(std::string_view text)
{
    // Drops a CR only when an LF follows, so "a\r\nb" becomes "a\nb" while a lone CR, even at the
    // very end, is kept.
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out.push_back(text[i]);
    return out;
}

// "Date" now: day and month names in English, the local zone's offset.
std::string MailDateNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    // Starts as an empty string so that the return is defined even when newlocale fails. A locale
    // object of its own keeps the names English without touching the process's locale, which other
    // threads share.
    char buffer[64] = "";
    if (locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0))) {
        ::strftime_l(buffer, sizeof buffer, "%a, %d %b %Y %H:%M:%S %z", &local, c);
        ::freelocale(c);
    }
    return buffer;
}

// The subject as a header value: as it stands when it is 7-bit, else encoded
// words of whole characters in the locale's character set (RFC 2047), folded.
std::string SubjectValue(std::string_view subject)
{
    // A plain subject is copied into the header unchanged, so it must be free of line breaks;
    // MapiSendMail runs HasControlChars on it first.
    bool eightBit = false;
    for (char c : subject)
        eightBit |= static_cast<unsigned char>(c) >= 0x80;
    if (!eightBit)
        return std::string(subject);
    const std::string charset = MailCharsetName();
    std::string out;
    std::mbstate_t state{};
    size_t start = 0;
    size_t i = 0;
    // Encodes the bytes from start up to end as one encoded word and moves start along. Each word
    // after the first begins on a continuation line; mail readers drop that white space between
    // adjacent encoded words, so the pieces join up again.
    auto flush = [&](size_t end) {
        if (!out.empty())
            out += "\n ";
        out += "=?" + charset + "?B?" + Base64Encode(subject.substr(start, end - start)) + "?=";
        start = end;
    };
    while (i < subject.size()) {
        size_t n = std::mbrlen(subject.data() + i, subject.size() - i, &state);
        // mbrlen reports both failures as huge size_t values, so the comparison with the remaining
        // length catches them. The state has to be reset because it is undefined after an error.
        if (n == 0 || n > subject.size() - i) { // invalid or cut short: one byte
            n = 1;
            state = std::mbstate_t{};
        }
        // A word takes at most 45 bytes, which base64 turns into 60 characters without padding.
        // Flushing before the character is added keeps it whole: with three-byte characters, 15
        // fill a word (45), and the 16th would make 48, so it opens the next one.
        if (i + n - start > 45)
            flush(i);
        i += n;
    }
    // Something is always left here, since the loop flushes before it steps over a character.
    flush(subject.size());
    return out;
}

// The result goes between double quotes in a header line, so quotes, backslashes, control
// characters and non-ASCII bytes each become "_". The replacement is per byte: a two-byte UTF-8
// character gives two underscores.
std::string SafeFileName(std::string_view name)
{
    std::string out;
    for (char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        out.push_back(u < 0x20 || u >= 0x7F || c == '"' || c == '\\' ? '_' : c);
    }
    return out.empty() ? std::string("attachment") : out;
}

// A file held whole in memory: its name already passed through SafeFileName, and its raw bytes,
// not yet encoded.
struct cAttachment {
    std::string name;
    std::string bytes;
};

// Reads one file to attach; answers the MAPI result.
ULONG ReadAttachment(const MapiFileDesc& file, cAttachment& out)
{
    std::string path;
    const std::string_view given = Text(file.lpszPathName);
    if (given.empty() || !NameToPath(NativeToWide(given), path))
        return MAPI_E_ATTACHMENT_NOT_FOUND;
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the S_ISREG test below
    // then rejects it. O_NOCTTY keeps a terminal device from becoming the controlling terminal,
    // and O_CLOEXEC keeps the descriptor out of started programs.
    cUniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd)
        return errno == ENOENT || errno == ENOTDIR ? MAPI_E_ATTACHMENT_NOT_FOUND : MAPI_E_ATTACHMENT_OPEN_FAILURE;
    struct stat st;
    bool ok = ::fstat(fd.Get(), &st) == 0 && S_ISREG(st.st_mode);
    char buffer[65536];
    while (ok) {
        const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        // A read interrupted by a signal is retried; otherwise 0 means the end of the file and a
        // negative count a failure.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        out.bytes.append(buffer, static_cast<size_t>(n));
    }
    fd.Reset();
    if (!ok)
        return MAPI_E_ATTACHMENT_OPEN_FAILURE;
    std::string_view name = Text(file.lpszFileName);
    if (name.empty()) {
        name = given;
        // Both separators count, so "C:\docs\a.txt" and "/home/docs/a.txt" both give "a.txt".
        const size_t slash = name.find_last_of("/\\");
        if (slash != std::string_view::npos)
            name.remove_prefix(slash + 1);
    }
    out.name = SafeFileName(name);
    return SUCCESS_SUCCESS;
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix)
{
    // The size test must come first: for a shorter text the unsigned subtraction would wrap
    // around. As with StartsWithNoCase, the suffix must be in upper case.
    return text.size() >= suffix.size() && StartsWithNoCase(text.substr(text.size() - suffix.size()), suffix);
}

// The headers and body of a text part: 7bit as it stands, else base64.
std::string TextPart(const std::string& text, const std::string& charset, bool force64)
{
    // The blank line written after the encoding header ends the headers, so a caller must add its
    // own header lines before this part.
    std::string part = "Content-Type: text/plain; charset=\"" + charset + "\"\n";
    if (!force64 && IsSevenBit(text)) {
        part += "Content-Transfer-Encoding: 7bit\n\n" + text;
        if (!text.empty() && text.back() != '\n')
            part += "\n";
    } else {
        part += "Content-Transfer-Encoding: base64\n\n" + Base64Encode(text, "\n");
    }
    return part;
}

// Writes the headers, then either a single text part or a multipart body. The addresses, the
// subject and the file names go in without further checks, so they must arrive already validated
// or cleaned. The index into lists matches kListNames: 0 To, 1 Cc, 2 Bcc.
std::string BuildMessage(const std::vector<std::string> (&lists)[3], std::string_view subject,
                         std::string_view note, const std::vector<cAttachment>& files)
{
    static constexpr const char* kListNames[] = {"To", "Cc", "Bcc"};
    std::string m;
    for (int c = 0; c < 3; ++c) {
        if (lists[c].empty())
            continue;
        m += kListNames[c];
        m += ": ";
        // Each further address goes on a line that starts with a space, which continues the same
        // header.
        for (size_t i = 0; i < lists[c].size(); ++i)
            m += (i ? ",\n " : "") + lists[c][i];
        m += "\n";
    }
    m += "Subject: " + SubjectValue(subject) + "\n";
    m += "Date: " + MailDateNow() + "\n";
    m += "MIME-Version: 1.0\n";
    const std::string charset = MailCharsetName();
    const std::string text = UnixLines(note);
    if (files.empty())
        return m + TextPart(text, charset, false);

    // Process id and clock reading make the boundary differ from one message to the next.
    const std::string boundary = "=_korvane_" + std::to_string(::getpid()) + "_"
        + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    m += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\n\n";
    // A note that happens to contain the boundary is forced into base64, whose alphabet has no
    // "_", so it cannot end its part early. The files need no such test because they are always
    // base64.
    m += "--" + boundary + "\n" + TextPart(text, charset, text.find(boundary) != std::string::npos);
    for (const cAttachment& f : files) {
        m += "\n--" + boundary + "\n";
        if (EndsWithNoCase(f.name, ".TXT"))
            m += "Content-Type: text/plain; charset=\"" + charset + "\"; name=\"" + f.name + "\"\n";
        else
            m += "Content-Type: application/octet-stream; name=\"" + f.name + "\"\n";
        m += "Content-Disposition: attachment; filename=\"" + f.name + "\"\n";
        m += "Content-Transfer-Encoding: base64\n\n" + Base64Encode(f.bytes, "\n");
    }
    return m + "\n--" + boundary + "--\n";
}

// Hands the message to the sendmail program; answers the MAPI result.
ULONG RunSendmail(const std::string& message)
{
    FILE* pipe = OpenProgramPipe({SendmailProgramPath(), "-t", "-oi"});
    if (!pipe)
        return MAPI_E_FAILURE;
    const bool written = std::fwrite(message.data(), 1, message.size(), pipe) == message.size()
        && std::fflush(pipe) == 0;
    // The pipe is closed even after a failed write, so the stream is released and the program's
    // status collected on both paths.
    const int status = _pclose(pipe);
    return written && status == 0 ? SUCCESS_SUCCESS : MAPI_E_FAILURE;
}

// The descriptor and both strings share one allocation, so MapiFreeBuffer releases everything with
// a single free.
ULONG MapiResolveName(LHANDLE, ULONG_PTR, LPSTR name, FLAGS, ULONG, lpMapiRecipDesc* recipient)
{
    if (!name || !recipient)
        return MAPI_E_FAILURE;
    const std::string_view n(name);
    if (!IsMailAddress(n))
        return MAPI_E_UNKNOWN_RECIPIENT;
    // One block: the descriptor, the name, "SMTP:" and the address.
    const size_t size = sizeof(MapiRecipDesc) + 2 * (n.size() + 1) + 5;
    char* block = static_cast<char*>(std::calloc(1, size));
    if (!block)
        return MAPI_E_INSUFFICIENT_MEMORY;
    auto* d = reinterpret_cast<MapiRecipDesc*>(block);
    char* text = block + sizeof(MapiRecipDesc);
    std::memcpy(text, n.data(), n.size());
    d->lpszName = text;
    text += n.size() + 1;
    std::memcpy(text, "SMTP:", 5);
    std::memcpy(text + 5, n.data(), n.size());
    d->lpszAddress = text;
    d->ulRecipClass = MAPI_TO;
    {
        std::lock_guard<std::mutex> guard(gBufferLock);
        gBuffers.insert(block);
    }
    *recipient = d;
    return SUCCESS_SUCCESS;
}

ULONG MapiSendMail(LHANDLE, ULONG_PTR, lpMapiMessage message, FLAGS, ULONG)
{
    // A count of zero may come with a null array; any other count needs one.
    if (!message || (message->nRecipCount && !message->lpRecips) || (message->nFileCount && !message->lpFiles))
        return MAPI_E_FAILURE;
    std::vector<std::string> lists[3]; // To, Cc, Bcc
    for (ULONG i = 0; i < message->nRecipCount; ++i) {
        const MapiRecipDesc& r = message->lpRecips[i];
        if (r.ulRecipClass < MAPI_TO || r.ulRecipClass > MAPI_BCC)
            return MAPI_E_BAD_RECIPTYPE;
        const std::string_view address = RecipientAddress(r);
        if (!IsMailAddress(address))
            return MAPI_E_INVALID_RECIPS;
        // The class was checked to lie between 1 and 3, so the index is 0 to 2.
        lists[r.ulRecipClass - MAPI_TO].emplace_back(address);
    }
    if (lists[0].empty() && lists[1].empty() && lists[2].empty())
        return MAPI_E_INVALID_RECIPS;
    const std::string_view subject = Text(message->lpszSubject);
    if (HasControlChars(subject))
        return MAPI_E_FAILURE;
    std::vector<cAttachment> files(message->nFileCount);
    // SUCCESS_SUCCESS is 0, so any other result ends the call at the first bad file, before
    // anything is sent.
    for (ULONG i = 0; i < message->nFileCount; ++i)
        if (ULONG result = ReadAttachment(message->lpFiles[i], files[i]))
            return result;
    return RunSendmail(BuildMessage(lists, subject, Text(message->lpszNoteText), files));
}

ULONG MapiFreeBuffer(LPVOID buffer)
{
    if (!buffer)
        return SUCCESS_SUCCESS;
    {
        std::lock_guard<std::mutex> guard(gBufferLock);
        // Erasing under the lock decides who owns the block: of two threads releasing the same
        // pointer, only one gets past this line to the free.
        if (gBuffers.erase(buffer) == 0)
            return MAPI_E_FAILURE;
    }
    std::free(buffer);
    return SUCCESS_SUCCESS;
}

} // namespace

std::span<const cModuleExport> MapiExports()
{
    // Static because the returned span only refers to the array. The functions are stored as
    // FARPROC, so a signature changed here must also change in the matching LPFN_ type that
    // callers cast to.
    static const cModuleExport exports[] = {
        ModuleExport("MAPIResolveName", &MapiResolveName),
        ModuleExport("MAPISendMail", &MapiSendMail),
        ModuleExport("MAPIFreeBuffer", &MapiFreeBuffer),
    };
    return exports;
}

// LoadLibraryW asks this on each load of the module, so a changed setting affects later loads but
// not handles already given out.
bool MapiPresent() { return GetProfileIntW(u"Mail", u"MAPI", 0) != 0; }

std::string SendmailProgramPath()
{
    // Read again for each message, so a changed variable takes effect with the next one.
    const char* path = std::getenv("KORVANE_SENDMAIL");
    return path && *path ? std::string(path) : std::string(kDefaultSendmail);
}
