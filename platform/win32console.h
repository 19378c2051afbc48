// Console input: the console opened by name ("CONIN$" through CreateFileW),
// its input modes, flushing its pending input, and the standard handles.
//
// On Linux the console is the process's controlling terminal, /dev/tty,
// opened O_RDWR | O_NOCTTY | O_CLOEXEC (a process without one fails with
// ERROR_FILE_NOT_FOUND). The input modes map onto the terminal's settings:
// ENABLE_ECHO_INPUT is ECHO, ENABLE_LINE_INPUT is ICANON and
// ENABLE_PROCESSED_INPUT is ISIG. While a mode set through SetConsoleMode
// differs from the terminal's settings before the first change, those
// settings are put back exactly when SetConsoleMode gives the first mode
// back, when the process exits, and when SIGINT, SIGTERM, SIGHUP or SIGQUIT
// arrives (the settings are restored, the signal's previous disposition is
// put back and the signal raised again). A mode without ENABLE_ECHO_INPUT
// (a secret is to be typed) first makes the process not dumpable
// (ProtectProcessMemory).
//
// The standard handles are handles of the file area on duplicates of
// descriptors 0, 1 and 2; ReadFile on the standard input handle returns
// after one read that gives bytes (a line of a terminal, what a pipe holds),
// as NT's ReadFile on a console or pipe does.
#pragma once

#include "platform/win32base.h"

enum : DWORD {
    STD_INPUT_HANDLE = static_cast<DWORD>(-10),
    STD_OUTPUT_HANDLE = static_cast<DWORD>(-11),
    STD_ERROR_HANDLE = static_cast<DWORD>(-12),
};

// Console input modes.
enum : DWORD {
    ENABLE_PROCESSED_INPUT = 0x0001,
    ENABLE_LINE_INPUT = 0x0002,
    ENABLE_ECHO_INPUT = 0x0004,
};

// The console area's backend. Each operation has the contract of the call of
// the same name below.
class iConsoleBackend {
public:
    virtual ~iConsoleBackend() = default;
    // What CreateFileW does for the name "CONIN$".
    virtual HANDLE OpenConsoleInput(DWORD access, DWORD shareMode, DWORD disposition) = 0;
    virtual BOOL GetConsoleMode(HANDLE console, LPDWORD mode) = 0;
    virtual BOOL SetConsoleMode(HANDLE console, DWORD mode) = 0;
    virtual BOOL FlushConsoleInputBuffer(HANDLE console) = 0;
    virtual HANDLE GetStdHandle(DWORD which) = 0;
};

// The backend in use; the Linux backend unless a test installed another.
iConsoleBackend& ConsoleBackend();
iConsoleBackend& LinuxConsoleBackend();
// Installs a backend (null: the Linux backend) and returns the one it
// replaces. The caller keeps ownership.
iConsoleBackend* SetConsoleBackend(iConsoleBackend* backend);

// Whether CreateFileW's name is the console input, "CONIN$" in any case.
bool IsConsoleInputName(LPCWSTR fileName);

// The console's input modes; a handle that is not a terminal fails with
// ERROR_INVALID_HANDLE.
inline BOOL GetConsoleMode(HANDLE console, LPDWORD mode) { return ConsoleBackend().GetConsoleMode(console, mode); }
// Sets the three input modes (other bits are ignored).
inline BOOL SetConsoleMode(HANDLE console, DWORD mode) { return ConsoleBackend().SetConsoleMode(console, mode); }
// Drops the input typed but not yet read (tcflush TCIFLUSH).
inline BOOL FlushConsoleInputBuffer(HANDLE console) { return ConsoleBackend().FlushConsoleInputBuffer(console); }
// The standard input, output or error handle; INVALID_HANDLE_VALUE with the
// last error set when the descriptor is closed or the id unknown. The same
// handle is answered until it is closed.
inline HANDLE GetStdHandle(DWORD which) { return ConsoleBackend().GetStdHandle(which); }
