/*
 * Sends a message by running a command and writing the text to its pipe: Send calls OpenPipe,
 * WriteToPipe and ClosePipe in that order, and they share mPipe, which is null whenever no pipe is
 * open.
 */
#include "korvane/pipedmailmessage.h"
#include "korvane/korvaneerrors.h"
#include "korvane/korvanepackage.h"

#include "platform/win32process.h"

namespace korvane {

cPipedMailMessage::cPipedMailMessage(const TSTRING& command) : mCommand(command) {}

cPipedMailMessage::~cPipedMailMessage()
{
    if (mPipe)
        _pclose(mPipe);
}

TSTRING cPipedMailMessage::CommandText() const { return KorvaneString(STR_KV_SMTP_COMMAND) + mCommand; }

void cPipedMailMessage::OpenPipe()
{
    if (mCommand.find_first_not_of(u" \t") == TSTRING::npos)
        throw eMailPipedOpen(CommandText());
    mPipe = _wpopen(mCommand.c_str(), u"w");
    if (!mPipe)
        throw eMailPipedOpen(CommandText());
}

void cPipedMailMessage::WriteToPipe(const std::string& text)
{
    if (mPipe && std::fwrite(text.data(), 1, text.size(), mPipe) == text.size() && std::fflush(mPipe) == 0)
        return;
    // The program is not reading: it is waited for, and the failure is the
    // write's whatever its status.
    if (mPipe)
        _pclose(mPipe);
    // Cleared before the throw, so that the destructor does not close the same pipe again.
    mPipe = nullptr;
    throw eMailPipedWrite(CommandText());
}

void cPipedMailMessage::ClosePipe()
{
    if (!mPipe)
        return;
    const int status = _pclose(mPipe);
    // Forgotten before the status is judged, since the throw below can also lead to the
    // destructor, which closes a pipe still held.
    mPipe = nullptr;
    if (status != 0)
        throw eMailPipedCmdFailed(CommandText());
}

bool cPipedMailMessage::Send()
{
    if (!ReadyToSend())
        return false;
    CheckHeaderValues(true);
    const std::string message = MakeMessage(MakeMessageText());
    OpenPipe();
    WriteToPipe(message);
    ClosePipe();
    return true;
}

} // namespace korvane
