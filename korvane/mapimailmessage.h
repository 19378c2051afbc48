// The Simple MAPI sender (MAILMETHOD "MAPI"): the subject, the body and the
// attachment files handed to the mail client through MAPI32.DLL, which is
// loaded for each message, only when WIN.INI's "Mail" section says that MAPI
// is installed, and released after it. The client supplies the sender, the
// date and the encoding: the message's sender address and display name play
// no part, and no header block is built here.
#pragma once

#include "korvane/mailmessage.h"

#include "platform/win32mapi.h"
#include "platform/win32module.h"

namespace korvane {

class cMAPIMailMessage : public cMailMessage {
public:
    cMAPIMailMessage() = default;
    // Releases the library when it is still held.
    ~cMAPIMailMessage() override;

    // ReadyToSend (false: nothing is done), then the library is loaded, the
    // message sent and the library released; true. Raises eMailMessageError
    // for a recipient, from name or subject holding a control character,
    // eMailMAPINotAvailable, eMailMAPIUnload and eMailMAPISend.
    bool Send() override;

    // Raises eMailMAPINotAvailable when WIN.INI's "MAPI" in "Mail" is 0 or
    // missing (before any library is loaded), eMailMAPIUnload when
    // MAPI32.DLL does not load; true.
    bool LoadMapi();
    // Releases the library when it is held, exactly once.
    void FreeMapi();
    bool IsMapiLoaded() const { return mLibrary != nullptr; }
    // Resolves each recipient and sends the message with its attachments
    // (not placed in the text). Raises eMailMAPIUnload (empty message) when
    // an entry point is missing and eMailMAPISend for a MAPI failure; the
    // resolved recipients are released on every path.
    bool SendMapiMessage();
    // Returns for 0; otherwise raises eMailMAPISend with MapiErrorText.
    static void RaiseMapiError(ULONG code);
    // The text of a MAPI result code.
    static TSTRING MapiErrorText(ULONG code);

    // The flags of MAPIResolveName and MAPISendMail.
    static constexpr FLAGS SEND_FLAGS = MAPI_LOGON_UI | MAPI_AB_NOMODIFY;

private:
    HMODULE mLibrary = nullptr;
};

} // namespace korvane
