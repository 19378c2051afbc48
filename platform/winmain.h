// The console programs' wide entry, and the wiping of a secret that was
// given on the command line.
//
// Every console program has a wide main in its library, called with the
// argument count and a vector of the system's strings; the program's
// main.cpp only hands the process's arguments to it:
//
//     #include "kvdigest/kvdigest.h"
//     #include "platform/winmain.h"
//
//     int main(int argc, char* argv[]) { return RunWideMain(argc, argv, KvdigestMain); }
//
// Arguments arrive as the shell passed them: no pattern is expanded here (the
// shell has expanded those it was given; a quoted "*" stays a "*").
#pragma once

#include "platform/tchar.h"

// A program's wide main: argv[0] is the program, argv[argc] is null.
using tWideMain = int (*)(int argc, TCHAR* argv[]);

// Takes the character type of the user's locale from the environment (the C
// locale when it names none that is installed), converts every argument with
// the native-text conversion (platform/nativetext.h: a byte that is no
// character of the locale travels as U+E800 plus the byte, so every
// argument, a file name above all, comes back unchanged when it goes out
// again), and returns what the wide main returns. The wide strings live
// until the process ends; the original argument bytes are remembered for
// WipeProgramArgument. Call it once, from main.
int RunWideMain(int argc, char* argv[], tWideMain wideMain);

// Overwrites with zeros every argument after the program whose text equals
// value (a passphrase the program has taken into its own keeping): the
// units of its wide string and the bytes of the original argument, which are
// what /proc/PID/cmdline and ps show. The strings keep their storage and
// read as empty afterwards. Returns how many arguments were wiped; 0 also
// before RunWideMain. The process is made not dumpable first
// (ProtectProcessMemory).
int WipeProgramArgument(TSTRINGVIEW value);
