// The Simple MAPI stand-in: present by WIN.INI, names resolved to addresses,
// and each message handed to the sendmail interface as "-t -oi".
#include "platform/mailtext.h"
#include "platform/win32mapi.h"
#include "platform/win32module.h"
#include "tests/support/testsupport.h"

#include <fstream>
#include <sys/stat.h>

namespace {

// WIN.INI saying MAPI is installed, and a sendmail that records its
// arguments and input and exits with the status in the file "status".
class Win32Mapi : public ::testing::Test {
protected:
    // win.ini has to say MAPI=1 before LoadLibraryW runs, or the module is not found. The
    // environment variables naming both files were already set when the fixture was constructed.
    void SetUp() override
    {
        dir.WriteFile("win.ini", "[Mail]\nMAPI=1\n");
        // The script writes one argument per line to args and its standard input to input. A
        // missing status file means exit 0, so only a test that wants a failure writes one.
        const std::string script = dir.WriteFile(
            "sendmail", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + dir.Join("args") + "'\ncat > '" + dir.Join("input")
                            + "'\nexit $(cat '" + dir.Join("status") + "' 2>/dev/null || echo 0)\n");
        ::chmod(script.c_str(), 0700);
        module = LoadLibraryW(u"MAPI32.DLL");
        ASSERT_NE(module, nullptr);
        resolve = reinterpret_cast<LPFN_MAPIRESOLVENAME>(GetProcAddress(module, "MAPIResolveName"));
        send = reinterpret_cast<LPFN_MAPISENDMAIL>(GetProcAddress(module, "MAPISendMail"));
        freeBuffer = reinterpret_cast<LPFN_MAPIFREEBUFFER>(GetProcAddress(module, "MAPIFreeBuffer"));
        ASSERT_TRUE(resolve && send && freeBuffer);
    }
    // Runs even when SetUp stopped early, so module can still be null.
    void TearDown() override
    {
        if (module)
            FreeLibrary(module);
    }

    // Sends a message of the recipients (class MAPI_TO unless given) and files.
    ULONG Send(std::vector<MapiRecipDesc> recipients, std::vector<std::string> paths, const char* subject = "Report",
               const char* note = "the note\r\n")
    {
        // The descriptors only borrow pointers into paths, a by-value copy that lives until send
        // has returned. The loop takes each string by reference, since the data of a copy would
        // dangle.
        std::vector<MapiFileDesc> files;
        for (std::string& p : paths)
            files.push_back(MapiFileDesc{0, 0, 0xFFFFFFFF, p.data(), nullptr, nullptr});
        MapiMessage m{};
        m.lpszSubject = const_cast<char*>(subject);
        m.lpszNoteText = const_cast<char*>(note);
        m.nRecipCount = static_cast<ULONG>(recipients.size());
        m.lpRecips = recipients.data();
        m.nFileCount = static_cast<ULONG>(files.size());
        m.lpFiles = files.empty() ? nullptr : files.data();
        return send(0, 0, &m, MAPI_LOGON_UI | MAPI_AB_NOMODIFY, 0);
    }
    // The address goes into the name field and the address field stays null, so the recipient has
    // to be taken from the name. The text is borrowed, not copied.
    static MapiRecipDesc To(const char* address, ULONG cls = MAPI_TO)
    {
        return MapiRecipDesc{0, cls, const_cast<char*>(address), nullptr, 0, nullptr};
    }
    std::string Input() const { return kvtest::ReadFileBytes(dir.Join("input")); }

    // Must be declared before winIni and sendmail, whose initialisers use it: members are built in
    // the order of declaration.
    kvtest::cTempDir dir;
    kvtest::cScopedEnv winIni{"KORVANE_WININI", dir.Join("win.ini").c_str()};
    kvtest::cScopedEnv sendmail{"KORVANE_SENDMAIL", dir.Join("sendmail").c_str()};
    HMODULE module = nullptr;
    LPFN_MAPIRESOLVENAME resolve = nullptr;
    LPFN_MAPISENDMAIL send = nullptr;
    LPFN_MAPIFREEBUFFER freeBuffer = nullptr;
};

} // namespace

TEST_F(Win32Mapi, PresentOnlyWhileWinIniSaysSo)
{
    // The setting counts at each call: SetUp's module is still held, yet loading it again fails
    // once the entry is 0, the entry is missing or the file is empty.
    for (const char* text : {"[Mail]\nMAPI=0\n", "[Mail]\n", ""}) {
        dir.WriteFile("win.ini", text);
        EXPECT_EQ(LoadLibraryW(u"MAPI32.DLL"), nullptr) << text;
        EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
        EXPECT_FALSE(MapiPresent());
    }
    // An empty value counts as unset and gives the default path.
    kvtest::cScopedEnv unset("KORVANE_SENDMAIL", "");
    EXPECT_EQ(SendmailProgramPath(), "/usr/sbin/sendmail");
}

TEST_F(Win32Mapi, NamesResolveToThemselvesAndAreFreedOnce)
{
    lpMapiRecipDesc d = nullptr;
    char name[] = "admin@example.com";
    ASSERT_EQ(resolve(0, 0, name, MAPI_LOGON_UI, 0, &d), SUCCESS_SUCCESS);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->ulRecipClass, MAPI_TO);
    EXPECT_STREQ(d->lpszName, "admin@example.com");
    EXPECT_STREQ(d->lpszAddress, "SMTP:admin@example.com");
    EXPECT_EQ(freeBuffer(d), SUCCESS_SUCCESS);
    EXPECT_EQ(freeBuffer(d), MAPI_E_FAILURE); // released already
    EXPECT_EQ(freeBuffer(nullptr), SUCCESS_SUCCESS);

    // Refused are a plain name, a list of two addresses, and a line break that would slip a Bcc
    // header into the message.
    for (const char* unknown : {"John Smith", "a@example.com, b@example.com", "a@example.com\nBcc: b@example.com"}) {
        std::string n = unknown;
        EXPECT_EQ(resolve(0, 0, n.data(), 0, 0, &d), MAPI_E_UNKNOWN_RECIPIENT) << unknown;
    }
    EXPECT_EQ(resolve(0, 0, nullptr, 0, 0, &d), MAPI_E_FAILURE);
}

TEST_F(Win32Mapi, MessageGoesToSendmailWithItsRecipientsAndFiles)
{
    const std::string report = dir.WriteFile("korvane-report-abc123.txt", "Report line\n");
    // The note holds a line with a single dot, which sendmail would by default take for the end of
    // its input. The -oi argument turns that off, so the line must arrive as it is.
    ASSERT_EQ(Send({To("to@example.com"), To("cc@example.com", MAPI_CC), To("bcc@example.com", MAPI_BCC)}, {report},
                   "Report", "the note\r\n.\r\n"),
              SUCCESS_SUCCESS);
    EXPECT_EQ(kvtest::ReadFileBytes(dir.Join("args")), "-t\n-oi\n");
    const std::string m = Input();
    // rfind from position 0 can only match at the start, so this checks a prefix. It ends at Date,
    // whose value changes from run to run.
    EXPECT_EQ(m.rfind("To: to@example.com\nCc: cc@example.com\nBcc: bcc@example.com\nSubject: Report\nDate: ", 0),
              0u)
        << m;
    EXPECT_NE(m.find("\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\""), std::string::npos) << m;
    EXPECT_NE(m.find("Content-Transfer-Encoding: 7bit\n\nthe note\n.\n"), std::string::npos) << m;
    // The caller gave only a path, so the attachment's name is its last part.
    EXPECT_NE(m.find("Content-Type: text/plain; charset=\"" + MailCharsetName()
                     + "\"; name=\"korvane-report-abc123.txt\"\n"
                       "Content-Disposition: attachment; filename=\"korvane-report-abc123.txt\"\n"
                       "Content-Transfer-Encoding: base64\n\n"
                     + Base64Encode("Report line\n", "\n")),
              std::string::npos)
        << m;
    EXPECT_EQ(m.find('\r'), std::string::npos); // the sendmail interface's line ends
}

TEST_F(Win32Mapi, PlainMessageWithoutFiles)
{
    // In the C locale the character set is US-ASCII, and a note within it goes as 7bit.
    kvtest::cScopedLocale c("C");
    ASSERT_EQ(Send({To("to@example.com")}, {}), SUCCESS_SUCCESS);
    const std::string m = Input();
    const size_t mime = m.find("\nMIME-Version: 1.0\n");
    ASSERT_NE(mime, std::string::npos) << m;
    // Compares to the end of the input, so anything after the note would fail the test; the
    // varying Date header lies before mime.
    EXPECT_EQ(m.substr(mime), "\nMIME-Version: 1.0\nContent-Type: text/plain; charset=\"US-ASCII\"\n"
                              "Content-Transfer-Encoding: 7bit\n\nthe note\n");
}

TEST_F(Win32Mapi, EightBitSubjectIsEncodedWords)
{
    KV_USE_LOCALE(utf8, "en_US.UTF-8");
    ASSERT_EQ(Send({To("to@example.com")}, {}, "Caf\xC3\xA9", "caf\xC3\xA9\n"), SUCCESS_SUCCESS);
    const std::string m = Input();
    // The subject becomes =?UTF-8?B?Q2Fmw6k=?=, since header text outside ASCII has to be encoded.
    EXPECT_NE(m.find("\nSubject: =?UTF-8?B?" + Base64Encode("Caf\xC3\xA9") + "?=\n"), std::string::npos) << m;
    EXPECT_NE(m.find("Content-Transfer-Encoding: base64\n\n" + Base64Encode("caf\xC3\xA9\n", "\n")), std::string::npos)
        << m;
}

TEST_F(Win32Mapi, FailuresAnswerTheirCodes)
{
    const std::string missing = dir.Join("no-such-report.txt");
    EXPECT_EQ(Send({To("to@example.com")}, {missing}), MAPI_E_ATTACHMENT_NOT_FOUND);
    EXPECT_EQ(Send({To("to@example.com")}, {dir.Path()}), MAPI_E_ATTACHMENT_OPEN_FAILURE); // no regular file
    EXPECT_EQ(Send({To("to@example.com", MAPI_ORIG)}, {}), MAPI_E_BAD_RECIPTYPE);
    EXPECT_EQ(Send({To("to@example.com\nBcc: x@example.com")}, {}), MAPI_E_INVALID_RECIPS);
    EXPECT_EQ(Send({}, {}), MAPI_E_INVALID_RECIPS);
    EXPECT_EQ(Send({To("to@example.com")}, {}, "Report\r\nBcc: x@example.com"), MAPI_E_FAILURE);
    EXPECT_EQ(send(0, 0, nullptr, 0, 0), MAPI_E_FAILURE);
    // A run of the script creates input, so its absence shows that the calls above were refused
    // before sendmail started.
    EXPECT_FALSE(std::ifstream(dir.Join("input")).good()); // sendmail never ran

    dir.WriteFile("status", "1");
    EXPECT_EQ(Send({To("to@example.com")}, {}), MAPI_E_FAILURE);
    // Takes the place of the fixture's setting. A program that can't be started answers the same
    // code as one that exits with 1.
    kvtest::cScopedEnv none("KORVANE_SENDMAIL", dir.Join("no-such-sendmail").c_str());
    EXPECT_EQ(Send({To("to@example.com")}, {}), MAPI_E_FAILURE);
}
