// Modules loaded at run time: LoadLibraryW, GetProcAddress and FreeLibrary.
//
// The programs load a few system libraries by name when they need them
// (WSOCK32.DLL for mail over SMTP, ...). Here those libraries are modules
// built into the layer: a table of names, each with its entry points. No file
// is ever mapped or run. A module is found by its name alone, compared without
// regard to ASCII case, with ".DLL" supplied when the name has no extension
// (a name ending in "." has none); a name with a directory part, or one no
// module answers to, fails with ERROR_MOD_NOT_FOUND (126).
//
// Every successful LoadLibraryW hands out a handle of its own, which
// FreeLibrary releases exactly once; a handle released twice, or never handed
// out, fails with ERROR_INVALID_HANDLE. Other areas may hand out module
// handles of their own kinds (a file opened as data, for its resources) by
// deriving from cModuleObject; FreeLibrary releases any of them.
#pragma once

#include "platform/handles.h"
#include "platform/win32base.h"

#include <span>

using HMODULE = HANDLE;
using HINSTANCE = HANDLE;
using LPCSTR = const char*;
// An entry point as GetProcAddress returns it; the caller casts it to the
// entry point's own type (reinterpret_cast; from this type the compiler
// accepts the cast to any function type without a warning).
using FARPROC = void (*)();

enum : DWORD {
    ERROR_MOD_NOT_FOUND = 126,
    ERROR_PROC_NOT_FOUND = 127,
};

// One entry point of a built-in module: its exported name (compared with case,
// as the system does) and the function.
struct cModuleExport {
    const char* name;
    FARPROC proc;
};

// Makes an export row from a function of any type.
template <class F>
inline cModuleExport ModuleExport(const char* name, F* function)
{
    return cModuleExport{name, reinterpret_cast<FARPROC>(function)};
}

// A module behind an HMODULE. Export answers the entry point of that name, or
// null with the last error ERROR_PROC_NOT_FOUND (the default: a module loaded
// as data has no entry points).
class cModuleObject : public cHandleObject {
public:
    virtual FARPROC Export(const char* name) const;
};

// The module area's backend; each operation has the contract of the call of
// the same name below.
class iModuleBackend {
public:
    virtual ~iModuleBackend() = default;
    virtual HMODULE LoadLibraryW(LPCWSTR fileName) = 0;
    virtual FARPROC GetProcAddress(HMODULE module, LPCSTR procName) = 0;
    virtual BOOL FreeLibrary(HMODULE module) = 0;
};

// The backend in use; the Linux backend unless a test installed another.
iModuleBackend& ModuleBackend();
// The Linux backend (tests' backends forward to it).
iModuleBackend& LinuxModuleBackend();
// Installs a backend (null: the Linux backend) and returns the one it
// replaces. The caller keeps ownership.
iModuleBackend* SetModuleBackend(iModuleBackend* backend);

// Loads the built-in module of that name. Returns a new handle, or null with
// the last error ERROR_MOD_NOT_FOUND (ERROR_INVALID_PARAMETER for a null
// name).
inline HMODULE LoadLibraryW(LPCWSTR fileName) { return ModuleBackend().LoadLibraryW(fileName); }
// The entry point of that name in the module; null with the last error
// ERROR_PROC_NOT_FOUND when it has none (also for an ordinal, a value below
// 0x10000 in place of a name), ERROR_INVALID_HANDLE for a handle that is no
// loaded module.
inline FARPROC GetProcAddress(HMODULE module, LPCSTR procName)
{
    return ModuleBackend().GetProcAddress(module, procName);
}
// Releases a handle LoadLibraryW (or another area's module call) handed out.
inline BOOL FreeLibrary(HMODULE module) { return ModuleBackend().FreeLibrary(module); }

// The built-in modules, for the layer's own areas to add to: one row per
// module. present, when set, says whether the module is there at the moment of
// the load (a module that depends on the machine's configuration).
struct cBuiltinModule {
    const char16_t* name; // upper case, with its extension: u"WSOCK32.DLL"
    std::span<const cModuleExport> (*exports)();
    bool (*present)();
};
std::span<const cBuiltinModule> BuiltinModules();
