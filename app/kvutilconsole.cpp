// cKVUtil: key files and passphrases, and the console prompts.
#include "app/kvutil.h"
#include "app/apperrors.h"
#include "app/apppackage.h"

#include "core/coreerrors.h"
#include "core/fsservices.h"
#include "core/ntmbs.h"
#include "core/ucs2string.h"
#include "core/usernotify.h"
#include "crypto/crypto.h"
#include "crypto/keyfile.h"
#include "fco/fileutil.h"
#include "platform/textout.h"
#include "platform/win32console.h"
#include "platform/win32file.h"

#include <cwctype>
#include <memory>

namespace {

constexpr DWORD kLineBytes = 1024;
constexpr int kPromptAttempts = 3;

// Wipes a string's units when the scope ends.
template <class tString>
class cWipeString {
public:
    explicit cWipeString(tString& text) : mText(text) {}
    ~cWipeString() { WipeBytes(mText.data(), mText.size() * sizeof(typename tString::value_type)); }
    cWipeString(const cWipeString&) = delete;
    cWipeString& operator=(const cWipeString&) = delete;

private:
    tString& mText;
};

// Closes a layer handle when the scope ends.
class cHandleCloser {
public:
    explicit cHandleCloser(HANDLE handle) : mHandle(handle) {}
    ~cHandleCloser() { CloseHandle(mHandle); }
    cHandleCloser(const cHandleCloser&) = delete;
    cHandleCloser& operator=(const cHandleCloser&) = delete;

private:
    HANDLE mHandle;
};

// Sets the console's mode back when the scope ends.
class cModeRestorer {
public:
    cModeRestorer(HANDLE console, DWORD mode) : mConsole(console), mMode(mode) {}
    ~cModeRestorer() { SetConsoleMode(mConsole, mMode); }
    cModeRestorer(const cModeRestorer&) = delete;
    cModeRestorer& operator=(const cModeRestorer&) = delete;

private:
    HANDLE mConsole;
    DWORD mMode;
};

// One read of standard input, converted in the program's locale, its line
// end removed; answers the number of bytes read (0 at the end of input).
// Every buffer holding the bytes or the text is wiped.
DWORD ReadStandardInputLine(cUcs2String& line, bool readFailureIsEmpty)
{
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (in == INVALID_HANDLE_VALUE)
        throw eKVUtilEchoModeSet();
    // One line of at most 1024 bytes: a terminal gives a line per read, and
    // reading a byte at a time takes no more than the line from a pipe, so
    // the next line is left for the next question.
    cSecretBytes bytes(kLineBytes);
    DWORD got = 0;
    while (got < kLineBytes) {
        DWORD n = 0;
        if (!ReadFile(in, bytes.Data() + got, 1, &n, nullptr)) {
            if (!readFailureIsEmpty)
                throw eKVUtilEchoModeSet();
            break;
        }
        if (n == 0)
            break;
        if (bytes.Data()[got++] == '\n')
            break;
    }
    std::string narrow(reinterpret_cast<const char*>(bytes.Data()), got);
    cWipeString<std::string> wipeNarrow(narrow);
    TSTRING text;
    text.reserve(got + 1);
    cWipeString<TSTRING> wipeText(text);
    try {
        AssignNarrowToWide(text, narrow);
    } catch (const eCharacterEncoding&) {
        throw eKVUtilEchoModeSet();
    }
    size_t length = text.size();
    if (length >= 2 && text[length - 2] == u'\r' && text[length - 1] == u'\n')
        length -= 2;
    else if (length >= 1 && text[length - 1] == u'\n')
        length -= 1;
    line.Resize(static_cast<int>(length));
    std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length), line.begin());
    return got;
}

// The console input, for reading and writing, sharing reads, existing only.
HANDLE OpenConsole()
{
    return CreateFileW(u"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
}

// ReadLine's steps: flush the console's pending input, then one read.
DWORD ReadEchoedLine(cUcs2String& line)
{
    HANDLE console = OpenConsole();
    if (console != INVALID_HANDLE_VALUE) {
        FlushConsoleInputBuffer(console);
        CloseHandle(console);
    }
    return ReadStandardInputLine(line, true);
}

// The passphrase's units in big-endian byte order, as the key file takes
// them; the buffer is wiped when it goes.
std::unique_ptr<cSecretBytes> BigEndianUnits(const char16_t* units, size_t count)
{
    auto bytes = std::make_unique<cSecretBytes>(2 * count);
    for (size_t i = 0; i < count; ++i) {
        bytes->Data()[2 * i] = static_cast<uint8_t>(units[i] >> 8);
        bytes->Data()[2 * i + 1] = static_cast<uint8_t>(units[i] & 0xFF);
    }
    return bytes;
}

void WriteOut(const TSTRING& text, bool flush = true) { WriteText(eStream::Out, text, flush); }

int PromptFor(int keyKind)
{
    switch (keyKind) {
    case cKVUtil::KEY_SITE:
        return STR_ENTER_SITE_PASSPHRASE;
    case cKVUtil::KEY_LOCAL:
        return STR_ENTER_LOCAL_PASSPHRASE;
    default:
        return STR_ENTER_PASSPHRASE;
    }
}

[[noreturn]] void RaiseBadPassphrase(int keyKind)
{
    if (keyKind == cKVUtil::KEY_LOCAL)
        throw eKVUtilBadPassLocal();
    throw eKVUtilBadPassSite();
}

// The unlock procedure shared by the key and the key handle: attempt is
// given the passphrase's bytes and answers whether the key was unsealed.
template <class tAttempt>
void Unlock(const TCHAR* passphrase, int keyKind, int delaySeconds, tAttempt&& attempt)
{
    iFSServices& services = iFSServices::GetInstance();
    if (passphrase) {
        services.Sleep(delaySeconds);
        size_t count = std::char_traits<TCHAR>::length(passphrase);
        std::unique_ptr<cSecretBytes> bytes = BigEndianUnits(passphrase, count);
        if (!attempt(*bytes))
            RaiseBadPassphrase(keyKind);
        return;
    }
    for (int i = 0; i < kPromptAttempts; ++i) {
        WriteOut(AppString(PromptFor(keyKind)));
        cUcs2String line;
        cKVUtil::ReadHiddenLine(line);
        WriteOut(u"\n");
        services.Sleep(delaySeconds);
        std::unique_ptr<cSecretBytes> bytes = BigEndianUnits(line.begin(), static_cast<size_t>(line.GetLength()));
        line.Resize(0);
        if (attempt(*bytes))
            return;
        WriteOut(AppString(keyKind == cKVUtil::KEY_LOCAL ? STR_ERR_WRONG_PASSPHRASE_LOCAL
                                                         : STR_ERR_WRONG_PASSPHRASE_SITE)
                 + u"\n");
    }
    throw ePoly();
}

} // namespace

// ---------------------------------------------------------------------------
// Keys and passphrases

void cKVUtil::LoadKeyFile(cKeyFile& keyFile, const TSTRING& fileName)
{
    cFileUtil::TestFileExists(fileName);
    iUserNotify::GetInstance()->Notify(2, u"%s%s\n", AppString(STR_OPEN_KEYFILE), DisplayEncode(fileName));
    keyFile.LoadFromFile(fileName.c_str());
}

const cElGamalSigPrivateKey* cKVUtil::UnlockPrivateKey(cKeyFile& keyFile, const TCHAR* passphrase, int keyKind,
                                                       int delaySeconds)
{
    const cElGamalSigPrivateKey* key = nullptr;
    Unlock(passphrase, keyKind, delaySeconds, [&](cSecretBytes& bytes) {
        key = keyFile.AcquirePrivateKey(bytes.Data(), static_cast<int>(bytes.Size()));
        return key != nullptr;
    });
    return key;
}

void cKVUtil::UnlockPrivateKeyHandle(cPrivateKeyHandle& handle, cKeyFile& keyFile, const TCHAR* passphrase,
                                     int keyKind, int delaySeconds)
{
    Unlock(passphrase, keyKind, delaySeconds, [&](cSecretBytes& bytes) {
        return handle.AcquireKey(keyFile, bytes.Data(), static_cast<int>(bytes.Size()));
    });
}

void cKVUtil::ReadHiddenLine(cUcs2String& line)
{
    HANDLE console = OpenConsole();
    if (console == INVALID_HANDLE_VALUE)
        throw eKVUtilEchoModeSet();
    cHandleCloser closer(console);
    DWORD mode = 0;
    if (!GetConsoleMode(console, &mode) || !SetConsoleMode(console, mode & ~ENABLE_ECHO_INPUT))
        throw eKVUtilEchoModeSet();
    cModeRestorer restorer(console, mode);
    FlushConsoleInputBuffer(console);
    ReadStandardInputLine(line, false);
}

void cKVUtil::ReadLine(cUcs2String& line) { ReadEchoedLine(line); }

bool cKVUtil::AskYesNo(const TSTRING& question)
{
    for (;;) {
        WriteOut(question);
        cUcs2String line;
        // At the end of input no answer can come: it counts as no, after a
        // line end.
        if (ReadEchoedLine(line) == 0) {
            WriteOut(u"\n");
            return false;
        }
        const char16_t* p = line.begin();
        const char16_t* end = line.end();
        while (p != end && std::iswspace(static_cast<wint_t>(*p)))
            ++p;
        char16_t answer = p == end ? 0 : static_cast<char16_t>(std::towupper(static_cast<wint_t>(*p)));
        if (answer == u'Y')
            return true;
        if (answer == u'N')
            return false;
    }
}
