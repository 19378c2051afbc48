/*
 * Sends a message through the mail client by way of MAPI32.DLL. Send vets the fields, loads the
 * library, resolves the recipients, hands everything over in one call and releases the library.
 * The module handle is the state these steps share: the entry points are looked up in it, so
 * LoadMapi has to come before SendMapiMessage. When a step raises an error the handle stays held,
 * and the destructor or a later Send releases it.
 */
#include "korvane/mapimailmessage.h"
#include "korvane/korvaneerrors.h"
#include "korvane/korvanepackage.h"

#include "core/ntmbs.h"
#include "platform/win32profile.h"

#include <string>
#include <vector>

namespace korvane {

namespace {

struct tMapiErrorText {
    ULONG code;
    int text;
};

constexpr tMapiErrorText kMapiErrors[] = {
    {MAPI_USER_ABORT, STR_KV_MAPI_USER_ABORT},
    {MAPI_E_FAILURE, STR_KV_MAPI_FAILURE},
    {MAPI_E_LOGIN_FAILURE, STR_KV_MAPI_LOGIN_FAILURE},
    {MAPI_E_INSUFFICIENT_MEMORY, STR_KV_MAPI_INSUFFICIENT_MEMORY},
    {MAPI_E_TOO_MANY_FILES, STR_KV_MAPI_TOO_MANY_FILES},
    {MAPI_E_TOO_MANY_RECIPIENTS, STR_KV_MAPI_TOO_MANY_RECIPIENTS},
    {MAPI_E_ATTACHMENT_NOT_FOUND, STR_KV_MAPI_ATTACHMENT_NOT_FOUND},
    {MAPI_E_ATTACHMENT_OPEN_FAILURE, STR_KV_MAPI_ATTACHMENT_OPEN_FAILURE},
    {MAPI_E_UNKNOWN_RECIPIENT, STR_KV_MAPI_UNKNOWN_RECIPIENT},
    {MAPI_E_BAD_RECIPTYPE, STR_KV_MAPI_BAD_RECIPTYPE},
    {MAPI_E_TEXT_TOO_LARGE, STR_KV_MAPI_TEXT_TOO_LARGE},
    {MAPI_E_AMBIGUOUS_RECIPIENT, STR_KV_MAPI_AMBIGUOUS_RECIPIENT},
    {MAPI_E_INVALID_RECIPS, STR_KV_MAPI_INVALID_RECIPS},
};

// The recipients MAPIResolveName handed out, released when it goes.
class cResolvedRecipients {
public:
    explicit cResolvedRecipients(LPFN_MAPIFREEBUFFER freeBuffer) : mFree(freeBuffer) {}
    ~cResolvedRecipients()
    {
        for (lpMapiRecipDesc d : mList)
            mFree(d);
    }
    // A copy would free the same recipient buffers a second time.
    cResolvedRecipients(const cResolvedRecipients&) = delete;
    cResolvedRecipients& operator=(const cResolvedRecipients&) = delete;
    void Add(lpMapiRecipDesc d) { mList.push_back(d); }

private:
    LPFN_MAPIFREEBUFFER mFree;
    std::vector<lpMapiRecipDesc> mList;
};

} // namespace

cMAPIMailMessage::~cMAPIMailMessage() { FreeMapi(); }

TSTRING cMAPIMailMessage::MapiErrorText(ULONG code)
{
    for (const tMapiErrorText& e : kMapiErrors)
        if (e.code == code)
            return KorvaneString(e.text);
    // A code outside the table is shown as a decimal number between two resource strings.
    const std::string digits = std::to_string(code);
    return KorvaneString(STR_KV_MAPI_UNRECOGNIZED) + TSTRING(digits.begin(), digits.end())
        + KorvaneString(STR_KV_MAPI_UNRECOGNIZED_END);
}

void cMAPIMailMessage::RaiseMapiError(ULONG code)
{
    if (code != SUCCESS_SUCCESS)
        throw eMailMAPISend(MapiErrorText(code));
}

bool cMAPIMailMessage::LoadMapi()
{
    if (GetProfileIntW(u"Mail", u"MAPI", 0) == 0)
        throw eMailMAPINotAvailable();
    // Loading only when no handle is held keeps a single library reference, which the one
    // FreeLibrary call in FreeMapi balances.
    if (!mLibrary)
        mLibrary = LoadLibraryW(u"MAPI32.DLL");
    if (!mLibrary)
        throw eMailMAPIUnload();
    return true;
}

void cMAPIMailMessage::FreeMapi()
{
    if (mLibrary)
        FreeLibrary(mLibrary);
    // Clearing the handle makes a second call, such as the destructor's after a normal Send, do
    // nothing.
    mLibrary = nullptr;
}

bool cMAPIMailMessage::SendMapiMessage()
{
    const auto resolveName = reinterpret_cast<LPFN_MAPIRESOLVENAME>(GetProcAddress(mLibrary, "MAPIResolveName"));
    const auto sendMail = reinterpret_cast<LPFN_MAPISENDMAIL>(GetProcAddress(mLibrary, "MAPISendMail"));
    const auto freeBuffer = reinterpret_cast<LPFN_MAPIFREEBUFFER>(GetProcAddress(mLibrary, "MAPIFreeBuffer"));
    if (!resolveName || !sendMail || !freeBuffer)
        throw eMailMAPIUnload(TSTRING());
    // Send does not get here with an empty list, as ReadyToSend has declined it; this covers
    // direct calls.
    if (mRecipients.empty())
        return false;

    std::vector<std::string> paths;
    for (const TSTRING& a : mAttachments)
        paths.push_back(WideToNarrow(a));
    // The descriptors point into the strings of paths, so that vector must be complete first:
    // growing it later could move the strings and leave the pointers dangling.
    std::vector<MapiFileDesc> files;
    // The position 0xFFFFFFFF tells MAPI that the attachment has no place in the text.
    for (std::string& p : paths)
        files.push_back(MapiFileDesc{0, 0, 0xFFFFFFFF, p.data(), nullptr, nullptr});

    // The entries in recipients are shallow copies whose pointers lead into these buffers, so the
    // buffers have to live until sendMail returns. They are freed on leaving the function, while
    // the library is still loaded.
    cResolvedRecipients resolved(freeBuffer);
    std::vector<MapiRecipDesc> recipients;
    for (const TSTRING& r : mRecipients) {
        std::string name = WideToNarrow(r);
        lpMapiRecipDesc d = nullptr;
        const ULONG result = resolveName(0, 0, name.data(), SEND_FLAGS, 0, &d);
        // Recorded before the result is tested, so that a buffer returned along with an error is
        // freed as well.
        if (d)
            resolved.Add(d);
        // Success without a descriptor is treated as a failure, so the null pointer is not
        // dereferenced below.
        RaiseMapiError(result == SUCCESS_SUCCESS && !d ? MAPI_E_FAILURE : result);
        recipients.push_back(*d);
    }

    std::string subject = WideToNarrow(mSubject);
    std::string note = WideToNarrow(mBody);
    MapiMessage message{};
    message.lpszSubject = subject.data();
    message.lpszNoteText = note.data();
    message.nRecipCount = static_cast<ULONG>(recipients.size());
    message.lpRecips = recipients.data();
    message.nFileCount = static_cast<ULONG>(files.size());
    message.lpFiles = files.empty() ? nullptr : files.data();
    RaiseMapiError(sendMail(0, 0, &message, SEND_FLAGS, 0));
    return true;
}

bool cMAPIMailMessage::Send()
{
    if (!ReadyToSend())
        return false;
    // The client resolves recipients itself, so a name from its address book will do; control
    // characters are still refused.
    CheckHeaderValues(false);
    LoadMapi();
    SendMapiMessage();
    FreeMapi();
    return true;
}

} // namespace korvane
