/*
 * Hands the access test to the current file-system backend, result unchanged.
 */
#include "platform/crtaccess.h"
#include "platform/win32fs.h"

int _waccess(LPCWSTR name, int mode) { return FsBackend()._waccess(name, mode); }
