// The event log: RegisterEventSourceW, ReportEventW and DeregisterEventSource.
//
// Each event becomes one record on the system log socket that
// KORVANE_LOGSOCKET names (default /dev/log), sent as one datagram in the
// form of RFC 3164:
//
//     <PRI>Mmm dd hh:mm:ss host Source[pid]: text
//
// PRI is the facility user (1) times 8 plus the severity of the event type:
// error 3, warning 4, information (and success) 6; the time is local, with
// English month names and the day padded with a blank; host is the computer
// name (platform/win32system.h); Source is the registered source name. The
// text is the event's strings joined by blanks. Control characters in the
// source name and the text (U+0000 to U+001F, U+007F, U+0080 to U+009F) are
// written as '#' and three octal digits, as system log daemons write them,
// so that one event is always one line; the rest is converted in the
// program's locale (a character without a form there becomes '?'). A record
// is cut at 1024 bytes, never inside a character or an escape. The category,
// the event ID, the user SID and the binary data are not part of the record.
//
// Sending never waits: a log daemon that does not keep up, or a socket
// that is not there, makes ReportEventW fail (ERROR_LOG_FILE_FULL,
// ERROR_FILE_NOT_FOUND, ...), and the caller goes on.
#pragma once

#include "platform/win32base.h"

#include <string>

using PSID = void*;

// Event types.
enum : WORD {
    EVENTLOG_SUCCESS = 0x0000,
    EVENTLOG_ERROR_TYPE = 0x0001,
    EVENTLOG_WARNING_TYPE = 0x0002,
    EVENTLOG_INFORMATION_TYPE = 0x0004,
};

enum : DWORD {
    ERROR_LOG_FILE_FULL = 1502,
};

// The event log area's backend; each operation has the contract of the call
// of the same name below.
class iEventLogBackend {
public:
    virtual ~iEventLogBackend() = default;
    virtual HANDLE RegisterEventSourceW(LPCWSTR serverName, LPCWSTR sourceName) = 0;
    virtual BOOL ReportEventW(HANDLE eventLog, WORD type, WORD category, DWORD eventId, PSID userSid,
                              WORD numStrings, DWORD dataSize, LPCWSTR* strings, LPVOID rawData) = 0;
    virtual BOOL DeregisterEventSource(HANDLE eventLog) = 0;
};

// The backend in use; the Linux backend unless a test installed another.
iEventLogBackend& EventLogBackend();
// The Linux backend (tests' backends forward to it).
iEventLogBackend& LinuxEventLogBackend();
// Installs a backend (null: the Linux backend) and returns the one it
// replaces. The caller keeps ownership.
iEventLogBackend* SetEventLogBackend(iEventLogBackend* backend);

// A handle for reporting events of the source on the local machine (server
// null or empty; another server fails with ERROR_BAD_NETPATH). The log
// socket's path is taken now. Null with the last error set on failure (a
// null or empty source: ERROR_INVALID_PARAMETER). The source need not be
// known to the registry.
inline HANDLE RegisterEventSourceW(LPCWSTR serverName, LPCWSTR sourceName)
{
    return EventLogBackend().RegisterEventSourceW(serverName, sourceName);
}
// Writes one event. Types other than the four above fail with
// ERROR_INVALID_PARAMETER, as do strings or data announced and not given;
// the last error says why a record could not be sent.
inline BOOL ReportEventW(HANDLE eventLog, WORD type, WORD category, DWORD eventId, PSID userSid, WORD numStrings,
                         DWORD dataSize, LPCWSTR* strings, LPVOID rawData)
{
    return EventLogBackend().ReportEventW(eventLog, type, category, eventId, userSid, numStrings, dataSize, strings,
                                          rawData);
}
// Closes a handle of RegisterEventSourceW.
inline BOOL DeregisterEventSource(HANDLE eventLog) { return EventLogBackend().DeregisterEventSource(eventLog); }

// The log socket in force: KORVANE_LOGSOCKET when it is set and not empty,
// else /dev/log.
std::string LogSocketPath();

// The time stamp of a record: "Mmm dd hh:mm:ss" in local time, for the
// moment given (seconds since 1970-01-01 UTC).
std::string FormatSyslogTimestamp(LONGLONG unixTime);
// The time stamp of a record made now.
std::string SyslogTimestampNow();
