// Event-log reporting: one event per run outcome in the Application event
// log, under the event source "Korvane", whose registration points at the
// running program and its message table (every message is its one
// insertion string followed by a line end).
//
// The registration, under HKEY_LOCAL_MACHINE (the SYSTEM hive), key
// SYSTEM\CurrentControlSet\Services\EventLog\Application\Korvane:
//   EventMessageFile  REG_EXPAND_SZ  the running program's full path, with
//                                    backslashes, and its terminating null
//   TypesSupported    REG_DWORD      7 (error, warning, information)
#pragma once

#include "platform/tchar.h"
#include "platform/win32base.h"

namespace korvane {

// The event source, and its key under HKEY_LOCAL_MACHINE.
inline constexpr const TCHAR* EVENT_SOURCE_NAME = u"Korvane";
inline constexpr const TCHAR* EVENT_SOURCE_KEY =
    u"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Korvane";

// Levels of WriteEventLogEntry: the modes pass EVENT_LEVEL_SUCCESS for a
// success and EVENT_LEVEL_ERROR for a failure.
enum : int {
    EVENT_LEVEL_SUCCESS = 0,
    EVENT_LEVEL_INFORMATION = 1,
    EVENT_LEVEL_WARNING = 2,
    EVENT_LEVEL_ERROR = 3,
};

// The event type and event ID of a level: 1 information 0x40000001, 2
// warning 0x80000001, 3 error 0xC0000001, any other information 0x00000001.
struct tEventKind {
    WORD type;
    DWORD id;
};
tEventKind EventKindForLevel(int level);

// Writes one event of the level with the text as its insertion string. The
// first call of the process brings the registration up to date. A source
// that cannot be registered drops the event without a word; an event that
// cannot be written (a log that is missing or full) is reported as the
// warning eKVSyslog and the run goes on. Raises nothing.
void WriteEventLogEntry(int level, const TSTRING& text);

// Brings the registration up to date: it is kept when it names the running
// program, or another file of the running program's name (compared without
// case) that loads as a data file (another installed copy); otherwise both
// values are written. Registry failures leave the registry as it is. Raises
// nothing.
void EnsureEventSource();

} // namespace korvane
