/*
 * Passes the process arguments to KvadminMain through RunWideMain, whose result is the exit code.
 */
#include "kvadmin/kvadmin.h"
#include "platform/winmain.h"

int main(int argc, char* argv[]) { return RunWideMain(argc, argv, KvadminMain); }
