// The mail-program sender (MAILMETHOD "SENDMAIL"): the complete message,
// headers first, written to the standard input of the administrator's mail
// program (MAILPROGRAM). The command line is handed as it stands to the
// command interpreter; the recipients reach the program only through the
// message's To line, never through its command line. The whole message is
// made before the program starts.
#pragma once

#include "korvane/mailmessage.h"

#include <cstdio>

namespace korvane {

class cPipedMailMessage : public cMailMessage {
public:
    explicit cPipedMailMessage(const TSTRING& command);
    // Closes a pipe still open and waits for the program; raises nothing.
    ~cPipedMailMessage() override;

    // False when ReadyToSend declines the message (no program is started);
    // true when the program read the whole message and exited with status
    // 0, also when an attachment could not be read (the message went out
    // without the attachment text). Raises eMailMessageError for a sender,
    // recipient, from name or subject that cannot stand in the headers, and
    // eMailPipedOpen, eMailPipedWrite or eMailPipedCmdFailed, each with
    // "Command: " and the command; the pipe is closed on every path.
    bool Send() override;

    // Starts the command on a new pipe. An empty command (or one of blanks
    // only), which would run nothing, and a command that cannot be started
    // raise eMailPipedOpen.
    void OpenPipe();
    // Writes the bytes as they stand and flushes them; a failure closes the
    // pipe, waits for the program and raises eMailPipedWrite.
    void WriteToPipe(const std::string& text);
    // Closes the pipe and waits for the program: a failed close or an exit
    // status other than 0 (a program killed by a signal included) raises
    // eMailPipedCmdFailed. Nothing is done when no pipe is open.
    void ClosePipe();
    FILE* GetPipe() const { return mPipe; }

private:
    TSTRING CommandText() const;

    TSTRING mCommand;
    FILE* mPipe = nullptr;
};

} // namespace korvane
