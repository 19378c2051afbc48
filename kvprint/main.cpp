/*
 * Enters the tool, with RunWideMain calling KvprintMain as the wide main.
 */
#include "kvprint/kvprint.h"
#include "platform/winmain.h"

int main(int argc, char* argv[]) { return RunWideMain(argc, argv, KvprintMain); }
