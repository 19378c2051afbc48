// MAPI32.DLL: Simple MAPI, the mail client's interface for sending a message.
//
// The calls are the entry points of the built-in module MAPI32.DLL
// (platform/win32module.h), which is present while the WIN.INI stand-in
// (platform/win32profile.h) says so: a non-zero "MAPI" in its "Mail"
// section. A caller loads the module and takes the calls with
// GetProcAddress; the LPFN_ types below are their types. The structures
// have the layouts Simple MAPI publishes.
//
// On Linux the mail client is the system's sendmail interface: the program
// that KORVANE_SENDMAIL names (default /usr/sbin/sendmail), started without a
// shell as "PROGRAM -t -oi", so it takes the recipients from the To, Cc and
// Bcc lines of the message it reads (and drops the Bcc line) and a line of a
// single dot does not end the input. MAPISendMail writes it one message:
//   To, Cc and Bcc lines by the recipients' classes, Subject (an encoded
//   word in the locale's character set when it holds 8-bit bytes), Date (now,
//   local time with its zone), MIME-Version, then the note text as
//   text/plain in the locale's character set (7bit when it is 7-bit text of
//   lines of at most 998 bytes, else base64), and, with files, a
//   multipart/mixed message of the note and each file in base64
//   (text/plain for a ".txt" name, else application/octet-stream) under its
//   file name or the last component of its path.
// The sender is the user the program runs as: the originator and the
// session play no part. Lines end in LF, as the sendmail interface expects.
//
// Results: SUCCESS_SUCCESS when the program read the whole message and
// exited with status 0; MAPI_E_FAILURE when it could not be started or ended
// otherwise, or the message is unusable (a subject or name with a control
// character, a null message); MAPI_E_BAD_RECIPTYPE for a recipient of
// another class than MAPI_TO, MAPI_CC and MAPI_BCC; MAPI_E_INVALID_RECIPS for
// a recipient whose address is no mail address (platform/mailtext.h);
// MAPI_E_ATTACHMENT_NOT_FOUND for a file that does not exist and
// MAPI_E_ATTACHMENT_OPEN_FAILURE for one that cannot be read or is no
// regular file. A file's path is in drive form or a POSIX path
// (platform/drivemap.h).
#pragma once

#include "platform/win32base.h"

#include <span>
#include <string>

struct cModuleExport;

using LHANDLE = uintptr_t;
using ULONG_PTR = uintptr_t;
using FLAGS = ULONG;
using LPSTR = char*;

// A recipient. MAPIResolveName hands one out; release it with MAPIFreeBuffer.
struct MapiRecipDesc {
    ULONG ulReserved;
    ULONG ulRecipClass; // MAPI_ORIG, MAPI_TO, MAPI_CC or MAPI_BCC
    LPSTR lpszName;     // display name
    LPSTR lpszAddress;  // "SMTP:" and the address, or the address
    ULONG ulEIDSize;
    LPVOID lpEntryID;
};
using lpMapiRecipDesc = MapiRecipDesc*;

// A file to attach.
struct MapiFileDesc {
    ULONG ulReserved;
    ULONG flFlags;
    ULONG nPosition;    // where the file stands in the note; 0xFFFFFFFF: nowhere
    LPSTR lpszPathName; // the file to attach
    LPSTR lpszFileName; // the name the recipients see; null: the path's last component
    LPVOID lpFileType;
};
using lpMapiFileDesc = MapiFileDesc*;

struct MapiMessage {
    ULONG ulReserved;
    LPSTR lpszSubject;
    LPSTR lpszNoteText;
    LPSTR lpszMessageType;
    LPSTR lpszDateReceived;
    LPSTR lpszConversationID;
    FLAGS flFlags;
    lpMapiRecipDesc lpOriginator;
    ULONG nRecipCount;
    lpMapiRecipDesc lpRecips;
    ULONG nFileCount;
    lpMapiFileDesc lpFiles;
};
using lpMapiMessage = MapiMessage*;

// Recipient classes.
enum : ULONG {
    MAPI_ORIG = 0,
    MAPI_TO = 1,
    MAPI_CC = 2,
    MAPI_BCC = 3,
};

// Flags of the calls. MAPI_LOGON_UI lets the client show its logon dialog;
// MAPI_AB_NOMODIFY keeps the address book unchanged. There are no dialogs
// here: the flags are accepted and change nothing.
enum : FLAGS {
    MAPI_LOGON_UI = 0x00000001,
    MAPI_AB_NOMODIFY = 0x00000400,
};

// Result codes.
enum : ULONG {
    SUCCESS_SUCCESS = 0,
    MAPI_USER_ABORT = 1,
    MAPI_E_FAILURE = 2,
    MAPI_E_LOGIN_FAILURE = 3,
    MAPI_E_DISK_FULL = 4,
    MAPI_E_INSUFFICIENT_MEMORY = 5,
    MAPI_E_ACCESS_DENIED = 6,
    MAPI_E_TOO_MANY_SESSIONS = 8,
    MAPI_E_TOO_MANY_FILES = 9,
    MAPI_E_TOO_MANY_RECIPIENTS = 10,
    MAPI_E_ATTACHMENT_NOT_FOUND = 11,
    MAPI_E_ATTACHMENT_OPEN_FAILURE = 12,
    MAPI_E_ATTACHMENT_WRITE_FAILURE = 13,
    MAPI_E_UNKNOWN_RECIPIENT = 14,
    MAPI_E_BAD_RECIPTYPE = 15,
    MAPI_E_NO_MESSAGES = 16,
    MAPI_E_INVALID_MESSAGE = 17,
    MAPI_E_TEXT_TOO_LARGE = 18,
    MAPI_E_INVALID_SESSION = 19,
    MAPI_E_TYPE_NOT_SUPPORTED = 20,
    MAPI_E_AMBIGUOUS_RECIPIENT = 21,
    MAPI_E_MESSAGE_IN_USE = 22,
    MAPI_E_NETWORK_FAILURE = 23,
    MAPI_E_INVALID_EDITFIELDS = 24,
    MAPI_E_INVALID_RECIPS = 25,
    MAPI_E_NOT_SUPPORTED = 26,
};

// Resolves a name to one recipient (class MAPI_TO). The names known here are
// the mail addresses themselves: a name that is a mail address resolves to
// itself (address "SMTP:" and the name); any other name is
// MAPI_E_UNKNOWN_RECIPIENT, a null name or result MAPI_E_FAILURE.
using LPFN_MAPIRESOLVENAME = ULONG (*)(LHANDLE session, ULONG_PTR uiParam, LPSTR name, FLAGS flags, ULONG reserved,
                                       lpMapiRecipDesc* recipient);
// Sends the message (see above).
using LPFN_MAPISENDMAIL = ULONG (*)(LHANDLE session, ULONG_PTR uiParam, lpMapiMessage message, FLAGS flags,
                                    ULONG reserved);
// Releases what MAPIResolveName handed out; null is SUCCESS_SUCCESS, a
// pointer it did not hand out (or one already released) MAPI_E_FAILURE.
using LPFN_MAPIFREEBUFFER = ULONG (*)(LPVOID buffer);

// The entry points of MAPI32.DLL: MAPIResolveName, MAPISendMail,
// MAPIFreeBuffer.
std::span<const cModuleExport> MapiExports();
// Whether MAPI32.DLL is there: GetProfileIntW("Mail", "MAPI", 0) != 0.
bool MapiPresent();

// The sendmail program in force: KORVANE_SENDMAIL when it is set and not
// empty, else /usr/sbin/sendmail.
std::string SendmailProgramPath();
