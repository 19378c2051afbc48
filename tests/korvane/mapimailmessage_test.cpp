// The Simple MAPI sender: through the layer's stand-in to a recording
// sendmail, and through a MAPI32 of the test's own for the results a real
// client gives.
#include "korvane/korvaneerrors.h"
#include "korvane/mapimailmessage.h"

#include "tests/korvane/mailpeers.h"
#include "tests/korvane/mailtestutil.h"
#include "tests/support/app/appstart.h"
#include "tests/support/modulefault.h"
#include "tests/support/profilefault.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace korvane;

namespace {

// A MAPI32.DLL of the test's own: its results are the test's, and it keeps
// what it was given.
class cFakeMapi : public iModuleBackend {
public:
    // Installs itself as the module backend and keeps the one it found, so fakes can be nested as
    // long as they end in reverse order. The newest fake becomes the one the static entry points
    // reach.
    cFakeMapi() : mPrevious(SetModuleBackend(this)) { sCurrent = this; }
    ~cFakeMapi() override
    {
        SetModuleBackend(mPrevious);
        sCurrent = nullptr;
    }

    // Succeeds for whatever library name is asked. The handle is the fake's own address, which
    // only has to be non-null because FreeLibrary and GetProcAddress ignore it.
    HMODULE LoadLibraryW(LPCWSTR) override
    {
        ++held;
        return this;
    }
    FARPROC GetProcAddress(HMODULE, LPCSTR name) override
    {
        const std::string n = name;
        // Tested before the known names, so that a test can take away an entry point the fake does
        // implement. A name it doesn't know gets null as well.
        if (n == missing)
            return nullptr;
        if (n == "MAPIResolveName")
            return reinterpret_cast<FARPROC>(&Resolve);
        if (n == "MAPISendMail")
            return reinterpret_cast<FARPROC>(&SendMail);
        if (n == "MAPIFreeBuffer")
            return reinterpret_cast<FARPROC>(&Free);
        return nullptr;
    }
    BOOL FreeLibrary(HMODULE) override
    {
        --held;
        return TRUE;
    }

    // Loads minus releases: 0 means each load was matched by a release, and a negative count would
    // show a library released twice.
    int held = 0;
    // The entry point GetProcAddress denies having. Empty by default, which matches none of the
    // three names.
    std::string missing;
    ULONG resolveResult = SUCCESS_SUCCESS;
    ULONG sendResult = SUCCESS_SUCCESS;
    int outstanding = 0; // descriptors handed out and not freed
    // The flags of each call in call order, with resolving and sending in the same list: two
    // recipients and one send make three entries.
    std::vector<FLAGS> flags;
    std::vector<std::string> names;
    bool sent = false;
    // A shallow copy of what SendMail received. Its pointers belong to the sender and may dangle
    // once the call returns, so tests may compare them with null but must not follow them.
    MapiMessage message{};
    std::vector<std::string> recipientNames;
    std::vector<std::string> paths;
    std::vector<ULONG> positions;
    std::string subject;
    std::string note;

private:
    // Static because MAPI calls plain function pointers that carry no object; the state is reached
    // through sCurrent. The call is recorded before the result is chosen, so a failing resolve
    // still shows in names and flags.
    static ULONG Resolve(LHANDLE session, ULONG_PTR ui, LPSTR name, FLAGS f, ULONG, lpMapiRecipDesc* out)
    {
        EXPECT_EQ(session, 0u);
        EXPECT_EQ(ui, 0u);
        sCurrent->flags.push_back(f);
        sCurrent->names.push_back(name);
        if (sCurrent->resolveResult != SUCCESS_SUCCESS)
            return sCurrent->resolveResult;
        // The descriptor first borrows the caller's name and then gets its own copy, with one byte
        // more than strlen for the terminator. Free deletes both allocations, so the two functions
        // must change together.
        auto* d = new MapiRecipDesc{0, MAPI_TO, name, nullptr, 0, nullptr};
        d->lpszName = new char[std::strlen(name) + 1];
        std::strcpy(d->lpszName, name);
        ++sCurrent->outstanding;
        *out = d;
        return SUCCESS_SUCCESS;
    }
    static ULONG SendMail(LHANDLE, ULONG_PTR, lpMapiMessage m, FLAGS f, ULONG)
    {
        cFakeMapi& s = *sCurrent;
        s.flags.push_back(f);
        s.sent = true;
        s.message = *m;
        // The texts, recipient names and paths are copied during the call, because the sender need
        // keep them only until it returns.
        s.subject = m->lpszSubject;
        s.note = m->lpszNoteText;
        for (ULONG i = 0; i < m->nRecipCount; ++i)
            s.recipientNames.push_back(m->lpRecips[i].lpszName);
        for (ULONG i = 0; i < m->nFileCount; ++i) {
            s.paths.push_back(m->lpFiles[i].lpszPathName);
            s.positions.push_back(m->lpFiles[i].nPosition);
        }
        // The configured result is given after everything is recorded, so sent is true even for a
        // send that fails.
        return s.sendResult;
    }
    // Undoes the two allocations of Resolve, the name before the descriptor that points to it, and
    // lowers the count of outstanding descriptors.
    static ULONG Free(LPVOID buffer)
    {
        auto* d = static_cast<MapiRecipDesc*>(buffer);
        delete[] d->lpszName;
        delete d;
        --sCurrent->outstanding;
        return SUCCESS_SUCCESS;
    }

    iModuleBackend* mPrevious;
    static cFakeMapi* sCurrent;
};
cFakeMapi* cFakeMapi::sCurrent = nullptr;

class MapiMail : public ::testing::Test {
protected:
    void SetUp() override { kvtest::StartApp(); }

    static void Fill(cMailMessage& m, std::vector<TSTRING> recipients = {u"one@example.com", u"two@example.com"})
    {
        kvtest::FillMessage(m, recipients, u"KVReport host V:1", u"the body");
    }


    kvtest::cTempDir dir;
};

} // namespace

TEST_F(MapiMail, ThroughTheStandInToSendmail)
{
    // The setting is read from a real file here, while the tests with cFakeProfileBackend answer
    // the same Mail/MAPI question in memory.
    kvtest::cScopedEnv winIni("KORVANE_WININI", dir.WriteFile("win.ini", "[Mail]\nMAPI=1\n").c_str());
    kvtest::cRecordingProgram sendmail(dir.Path());
    kvtest::cScopedEnv program("KORVANE_SENDMAIL", sendmail.Path().c_str());
    const std::string report = dir.WriteFile("korvane-report-x1y2z3.txt", "Report text\n");
    cFaultModuleBackend modules;
    {
        // The inner block ends the message before the last count of held modules, so a second
        // release by its destructor would show there.
        cMAPIMailMessage m;
        Fill(m);
        // Widens the path byte by byte, which is right only for an ASCII path.
        m.AddAttachment(TSTRING(report.begin(), report.end()));
        ASSERT_TRUE(m.Send());
        // The message is still alive at this point, so it is Send itself that has let the library
        // go.
        EXPECT_FALSE(m.IsMapiLoaded());
        EXPECT_EQ(modules.Held(), 0);
    }
    EXPECT_EQ(modules.Held(), 0); // nothing released twice
    EXPECT_EQ(sendmail.Arguments(), (std::vector<std::string>{"-t", "-oi"}));
    const std::string input = sendmail.Input();
    // A search with rfind from position 0 can match only at the start, so this checks the
    // beginning of the input. The second recipient stands on a folded line: a comma, a line end
    // and one space.
    EXPECT_EQ(input.rfind("To: one@example.com,\n two@example.com\nSubject: KVReport host V:1\nDate: ", 0), 0u)
        << input;
    EXPECT_NE(input.find("\n\nthe body\n"), std::string::npos) << input;
    // The file's 12 bytes make exactly 16 base64 characters, so the attachment is one line without
    // padding.
    EXPECT_NE(input.find("filename=\"korvane-report-x1y2z3.txt\"\nContent-Transfer-Encoding: base64\n\n"
                         "UmVwb3J0IHRleHQK\n"),
              std::string::npos)
        << input;
    EXPECT_EQ(input.find("korvane@host"), std::string::npos); // the client sends as its own user
}

TEST_F(MapiMail, NotAvailableBeforeAnyLibraryIsLoaded)
{
    // A value of 0 and a missing key must both count as not available. The empty list of loads
    // proves that the setting is consulted before the library is touched.
    for (const char* text : {"[Mail]\nMAPI=0\n", "[Mail]\nOther=1\n"}) {
        kvtest::cScopedEnv winIni("KORVANE_WININI", dir.WriteFile("win.ini", text).c_str());
        cFaultModuleBackend modules;
        cMAPIMailMessage m;
        Fill(m);
        // The returned text is not compared; RaisedBySend itself fails the test when another error
        // or none is raised.
        kvtest::RaisedBySend<eMailMAPINotAvailable>(m);
        EXPECT_TRUE(modules.Loads().empty());
    }
}

TEST_F(MapiMail, MissingLibraryOrEntryPoint)
{
    // Answers the profile question with 1, so that Send gets past the availability check and
    // reaches the loading step.
    cFakeProfileBackend profile;
    profile.Answer(u"Mail", u"MAPI", 1);
    {
        cFaultModuleBackend modules;
        modules.Fail("LoadLibraryW", ERROR_MOD_NOT_FOUND);
        cMAPIMailMessage m;
        Fill(m);
        kvtest::RaisedBySend<eMailMAPIUnload>(m);
    }
    // Made only after the block above has ended the failing backend, so this fake is the one in
    // use. Here the library loads but lacks an entry point, which must raise the same error as a
    // missing library.
    cFakeMapi mapi;
    mapi.missing = "MAPIFreeBuffer";
    {
        cMAPIMailMessage m;
        Fill(m);
        EXPECT_EQ(kvtest::RaisedBySend<eMailMAPIUnload>(m), u"");
    }
    EXPECT_EQ(mapi.held, 0); // released by the message's end
}

TEST_F(MapiMail, WhatTheClientIsHanded)
{
    cFakeProfileBackend profile;
    profile.Answer(u"Mail", u"MAPI", 1);
    cFakeMapi mapi;
    cMAPIMailMessage m;
    Fill(m, {u"one@example.com", u"Two Names"});
    m.AddAttachment(u"C:/tmp/korvane-report-abc123.txt");
    ASSERT_TRUE(m.Send());
    EXPECT_EQ(mapi.names, (std::vector<std::string>{"one@example.com", "Two Names"}));
    // Both resolves and the send carry the same flags, hence three equal entries.
    EXPECT_EQ(mapi.flags, (std::vector<FLAGS>{0x401, 0x401, 0x401}));
    // What was resolved is what is sent, in the same order; a name containing a space stays one
    // recipient.
    EXPECT_EQ(mapi.recipientNames, mapi.names);
    EXPECT_EQ(mapi.subject, "KVReport host V:1");
    EXPECT_EQ(mapi.note, "the body");
    EXPECT_EQ(mapi.paths, std::vector<std::string>{"C:/tmp/korvane-report-abc123.txt"});
    EXPECT_EQ(mapi.positions, std::vector<ULONG>{0xFFFFFFFF});
    // Null although FillMessage has set a sender: the originator is left to the client.
    EXPECT_EQ(mapi.message.lpOriginator, nullptr);
    EXPECT_EQ(mapi.message.flFlags, 0u);
    // Both counts are back at 0 while the message still exists, so Send released the descriptors
    // and the library without waiting for the destructor.
    EXPECT_EQ(mapi.outstanding, 0);
    EXPECT_EQ(mapi.held, 0);

    // A second fake takes over while the first still stands, and starts with empty records.
    // Without attachments the file array must be null, not merely have a count of 0.
    cFakeMapi plain;
    cMAPIMailMessage noFiles;
    Fill(noFiles);
    ASSERT_TRUE(noFiles.Send());
    EXPECT_EQ(plain.message.nFileCount, 0u);
    EXPECT_EQ(plain.message.lpFiles, nullptr);
}

TEST_F(MapiMail, ClientFailuresRaiseTheirTexts)
{
    cFakeProfileBackend profile;
    profile.Answer(u"Mail", u"MAPI", 1);
    {
        cFakeMapi mapi;
        mapi.resolveResult = MAPI_E_AMBIGUOUS_RECIPIENT;
        cMAPIMailMessage m;
        Fill(m);
        EXPECT_EQ(kvtest::RaisedBySend<eMailMAPISend>(m),
                  u"A recipient matched more than one of the recipient descriptor structures. No message was sent.\n"
                  u"(MAPI error: MAPI_E_AMBIGUOUS_RECIPIENT)");
        // The first name that fails to resolve ends the attempt, so the client's send is never
        // reached.
        EXPECT_FALSE(mapi.sent);
    }
    {
        cFakeMapi mapi;
        // A result without a text of its own, which must appear as its number in the fallback
        // message.
        mapi.sendResult = 7;
        cMAPIMailMessage m;
        Fill(m);
        EXPECT_EQ(kvtest::RaisedBySend<eMailMAPISend>(m), u"MAPI returned a unrecognized error (7).");
        EXPECT_EQ(mapi.outstanding, 0); // the recipients are released on the failing path too
        // The message lives until the end of the block, so the release is asked for explicitly
        // before the count is read.
        m.FreeMapi();
        EXPECT_EQ(mapi.held, 0);
    }
}

TEST_F(MapiMail, ResultCodesAndTheirTexts)
{
    const struct {
        ULONG code;
        const char16_t* end; // how the text ends
    } cases[] = {
        {1, u"(MAPI error: MAPI_E_USER_ABORT)"},
        {2, u"(MAPI error: MAPI_E_FAILURE)"},
        {3, u"(MAPI error: MAPI_E_LOGIN_FAILURE)"},
        {5, u"(MAPI error: MAPI_E_INSUFFICIENT_MEMORY)"},
        {9, u"(MAPI error: MAPI_E_TOO_MANY_FILES)"},
        {10, u"(MAPI error: MAPI_E_TOO_MANY_RECIPIENTS)"},
        {11, u"(MAPI error: MAPI_E_ATTACHMENT_NOT_FOUND)"},
        {12, u"(MAPI error: MAPI_E_ATTACHMENT_OPEN_FAILURE)"},
        {14, u"(MAPI error: MAPI_E_UNKNOWN_RECIPIENT)"},
        {15, u"(MAPI error: MAPI_E_BAD_RECIPTYPE)"},
        {18, u"(MAPI error: MAPI_E_TEXT_TOO_LARGE)"},
        {21, u"(MAPI error: MAPI_E_AMBIGUOUS_RECIPIENT)"},
        {25, u"(MAPI error: MAPI_E_INVALID_RECIPS)"},
        {4, u"MAPI returned a unrecognized error (4)."},
        {26, u"MAPI returned a unrecognized error (26)."},
    };
    for (const auto& c : cases) {
        const TSTRING text = cMAPIMailMessage::MapiErrorText(c.code);
        const TSTRING end = c.end;
        // The length is compared first, because the unsigned subtraction would wrap around for a
        // text shorter than the expected end.
        EXPECT_TRUE(text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0)
            << c.code;
    }
    // Zero is the success result, so the function can be given a call's result without testing it
    // first.
    EXPECT_NO_THROW(cMAPIMailMessage::RaiseMapiError(0));
    EXPECT_THROW(cMAPIMailMessage::RaiseMapiError(2), eMailMAPISend);
}

TEST_F(MapiMail, NothingForAMessageWithoutRecipientOrWithControlCharacters)
{
    cFaultModuleBackend modules;
    cMAPIMailMessage none;
    none.SetFrom(u"korvane@host");
    none.SetSubject(u"s");
    // Having no recipient is answered with false, not with an error.
    EXPECT_FALSE(none.Send());
    cMAPIMailMessage injected;
    // The line break would let the rest of the recipient start a header line of its own. The
    // message is refused for it, and in both cases before a library is loaded.
    Fill(injected, {u"one@example.com\r\nBcc: evil@example.com"});
    kvtest::RaisedBySend<eMailMessageError>(injected);
    EXPECT_TRUE(modules.Loads().empty());
}
