// Processes: starting programs, waiting for them and reading their exit
// codes; the pipe to a command or a program that a mail sender writes to.
//
// The children are Linux programs. A command line is split into arguments by
// the NT runtime's quoting rules (SplitCommandLine); the program name and
// every argument in drive form ("C:\dir\file", "C:/dir") become their POSIX
// paths (platform/drivemap.h), since the child knows no drive letters; a
// program name without "/" is searched on PATH. Every start is a posix_spawn
// (never a shell, except where a pipe to a command asks for one) in which
// SIGPIPE, SIGINT, SIGQUIT and SIGTERM have their default dispositions and no
// signal is blocked; the child inherits no descriptor of the layer's (all are
// close-on-exec) besides the standard ones.
//
// While a child that the caller will wait for runs (from CreateProcessW or a
// pipe until it has been waited for or its handles closed), the process
// ignores SIGINT and SIGQUIT, as system(3) does: an interrupt typed at the
// terminal ends the child, and the caller goes on to see its exit code. A
// child killed by signal n exits with 128 + n. A child nobody waits for is
// reaped by the layer, so none is left a zombie.
#pragma once

#include "platform/win32security.h"

#include <cstdio>
#include <string>
#include <vector>

using LPSTR = char*;
using LPCSTR = const char*;
using LPBYTE = BYTE*;

struct STARTUPINFOW {
    DWORD cb;
    LPWSTR lpReserved;
    LPWSTR lpDesktop;
    LPWSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
};
using LPSTARTUPINFOW = STARTUPINFOW*;

struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

// STARTUPINFOW flags: the three standard handles are given.
constexpr DWORD STARTF_USESTDHANDLES = 0x00000100;
// Creation flags: the environment block holds 16-bit text (else narrow
// text). Other flags are accepted and change nothing here.
constexpr DWORD CREATE_UNICODE_ENVIRONMENT = 0x00000400;

// WaitForSingleObject.
constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
constexpr DWORD WAIT_TIMEOUT = 0x00000102;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
// GetExitCodeProcess of a process that still runs.
constexpr DWORD STILL_ACTIVE = 259;

// ShowWindow commands (WinExec takes one; windows are the child's affair).
enum : UINT {
    SW_HIDE = 0,
    SW_SHOWNORMAL = 1,
    SW_SHOW = 5,
};

// The processes' backend. Each operation has the contract of the call of the
// same name below.
class iProcessBackend {
public:
    virtual ~iProcessBackend() = default;
    virtual BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                                LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                                LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                                LPPROCESS_INFORMATION processInformation) = 0;
    virtual DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) = 0;
    virtual BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) = 0;
    virtual UINT WinExec(LPCSTR commandLine, UINT showCommand) = 0;
    virtual FILE* OpenCommandPipe(const TCHAR* command, const TCHAR* mode) = 0;
    virtual FILE* OpenProgramPipe(const std::vector<std::string>& arguments) = 0;
    virtual int ClosePipe(FILE* stream) = 0;
};

iProcessBackend& ProcessBackend();
iProcessBackend& LinuxProcessBackend();
iProcessBackend* SetProcessBackend(iProcessBackend* backend);

// Starts a program. The program is applicationName when given (searched on
// PATH when it holds no "/"), else the first argument of the command line;
// the child's arguments are the command line split (or the program name
// alone when there is no command line). The security attributes and
// inheritHandles change nothing (no descriptor is inherited but the standard
// ones); environment null inherits the caller's, else it is a block of
// "NAME=value" strings ended by an empty one (16-bit text with
// CREATE_UNICODE_ENVIRONMENT, else narrow); currentDirectory null keeps the
// caller's. With STARTF_USESTDHANDLES in startupInfo the child's standard
// input, output and error are the files of those handles (a handle that is
// not an open file fails with ERROR_INVALID_HANDLE).
//
// On success the process and thread handles are new (close both with
// CloseHandle; closing does not end the child) and the ids are the child's
// process id. A program that cannot be found fails with ERROR_FILE_NOT_FOUND
// (ERROR_PATH_NOT_FOUND for a missing directory or an unmapped drive), one
// that may not be run with ERROR_ACCESS_DENIED, a file that is no program
// with ERROR_BAD_EXE_FORMAT, an empty command with ERROR_INVALID_PARAMETER.
inline BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                           LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                           LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                           LPPROCESS_INFORMATION processInformation)
{
    return ProcessBackend().CreateProcessW(applicationName, commandLine, processAttributes, threadAttributes,
                                           inheritHandles, creationFlags, environment, currentDirectory,
                                           startupInfo, processInformation);
}
// Waits until the process of a process or thread handle has ended
// (WAIT_OBJECT_0) or the time has passed (WAIT_TIMEOUT); INFINITE waits
// without limit. Any other handle: WAIT_FAILED with ERROR_INVALID_HANDLE.
inline DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    return ProcessBackend().WaitForSingleObject(handle, milliseconds);
}
// The process's exit code, STILL_ACTIVE while it runs; 128 + n for a child
// that signal n killed.
inline BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode)
{
    return ProcessBackend().GetExitCodeProcess(process, exitCode);
}
// Starts the command line's program (narrow text of the program's locale) and
// does not wait for it. Answers 33 when it has started; else 2 (not found),
// 3 (path not found) or 11 (not a program it may run), the last error set
// likewise.
inline UINT WinExec(LPCSTR commandLine, UINT showCommand)
{
    return ProcessBackend().WinExec(commandLine, showCommand);
}

// The runtime's pipe to a command, _wpopen in write mode: the command line
// is handed as it stands to "/bin/sh -c", whose standard input is the read
// end of a new pipe; the stream is the write end (narrow bytes). Only the
// modes "w", "wt" and "wb" are offered (else null, errno EINVAL). Null with
// errno set when the shell cannot be started.
//
// From the first pipe on, the process ignores SIGPIPE: a write to a pipe
// whose reader has gone fails with EPIPE instead of ending the program.
inline FILE* _wpopen(const TCHAR* command, const TCHAR* mode)
{
    return ProcessBackend().OpenCommandPipe(command, mode);
}
// Closes a stream of _wpopen or OpenProgramPipe and waits for its process:
// answers the exit status (0 to 255, 128 + n for signal n), or -1 when the
// stream's last bytes could not be written or the stream is no such pipe.
inline int _pclose(FILE* stream) { return ProcessBackend().ClosePipe(stream); }

// A program started with an argument vector (no shell), its standard input
// the read end of a new pipe, as _wpopen does for a command: the first
// argument is the program (searched on PATH when it holds no "/"). Null with
// errno set when it cannot be started. Close with _pclose.
inline FILE* OpenProgramPipe(const std::vector<std::string>& arguments)
{
    return ProcessBackend().OpenProgramPipe(arguments);
}

// Makes the process not dumpable for the rest of its life (on Linux
// PR_SET_DUMPABLE 0): no core file is written when a signal ends it, and no
// other process of an ordinary user, its own user among them, may read its
// memory (/proc/PID/mem) or trace it. Taken before any passphrase is: when a
// passphrase is taken from the command line (WipeProgramArgument) and when
// echo is switched off at the console to read one (SetConsoleMode).
void ProtectProcessMemory();

// A command line split by the NT runtime's rules: arguments are separated by
// blanks and tabs; double quotes group; in arguments after the first, 2n
// backslashes before a double quote stand for n backslashes and the quote
// groups, 2n + 1 stand for n backslashes and a literal quote, a doubled
// quote inside a quoted part is a literal quote, and other backslashes are
// literal. The first argument (the program) takes quotes as grouping only
// and backslashes literally.
std::vector<TSTRING> SplitCommandLine(TSTRINGVIEW commandLine);

// A command-line argument quoted so that SplitCommandLine gives it back
// unchanged (as an argument after the first).
TSTRING QuoteCommandLineArgument(TSTRINGVIEW argument);
