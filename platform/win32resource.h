// Resources: the typed blocks of data a program carries (strings, bitmaps,
// icons, version information, message tables), read from the running
// program or from another program's file.
//
// Where they live: in the program's allocated ELF section "kvrsrc", which the
// build makes from a resource description (kv_resources in
// cmake/KvResources.cmake; the generator is tools/kvrsrcgen.cpp). The section
// holds one block, all integers little-endian:
//   offset 0   4 bytes  magic "KVRS"
//          4   u32      format version, 1
//          8   u32      number of entries
//         12   u32      size of the whole block in bytes
//         16   entries, 20 bytes each: type, id, language, offset of the
//              data from the start of the block, size of the data
//   then the data of the entries, each on an 8-byte boundary.
// Resource types and ids are numbers (a name "#123" stands for 123; other
// names find nothing). The data has the layouts the system gives its
// resource types (string blocks of 16 counted strings, DIBs without their
// file header, icon groups of RT_ICON images, VS_VERSIONINFO).
//
// A null module is the running program: its own section, found through the
// linker's __start_kvrsrc and __stop_kvrsrc. LoadLibraryExW with
// LOAD_LIBRARY_AS_DATAFILE reads another file's section: the ELF header and
// section headers are read with every offset and size checked against the
// file, the section's bytes are copied, and nothing is mapped or run.
#pragma once

#include "platform/win32base.h"
#include "platform/win32module.h"

#include <cstdint>

using LPSTR = char*;
using HGLOBAL = void*;
struct HRSRC__;
using HRSRC = HRSRC__*;

// A resource type or id given as a number.
inline LPCWSTR MAKEINTRESOURCEW(uintptr_t id) { return reinterpret_cast<LPCWSTR>(id); }
inline bool IS_INTRESOURCE(LPCWSTR name) { return (reinterpret_cast<uintptr_t>(name) >> 16) == 0; }

// Resource types.
enum : WORD {
    RT_CURSOR_ID = 1,
    RT_BITMAP_ID = 2,
    RT_ICON_ID = 3,
    RT_MENU_ID = 4,
    RT_DIALOG_ID = 5,
    RT_STRING_ID = 6,
    RT_RCDATA_ID = 10,
    RT_MESSAGETABLE_ID = 11,
    RT_GROUP_ICON_ID = 14,
    RT_VERSION_ID = 16,
};
inline LPCWSTR const RT_BITMAP = MAKEINTRESOURCEW(RT_BITMAP_ID);
inline LPCWSTR const RT_ICON = MAKEINTRESOURCEW(RT_ICON_ID);
inline LPCWSTR const RT_STRING = MAKEINTRESOURCEW(RT_STRING_ID);
inline LPCWSTR const RT_RCDATA = MAKEINTRESOURCEW(RT_RCDATA_ID);
inline LPCWSTR const RT_MESSAGETABLE = MAKEINTRESOURCEW(RT_MESSAGETABLE_ID);
inline LPCWSTR const RT_GROUP_ICON = MAKEINTRESOURCEW(RT_GROUP_ICON_ID);
inline LPCWSTR const RT_VERSION = MAKEINTRESOURCEW(RT_VERSION_ID);

// Languages: neutral, and US English (the layer's user default).
constexpr WORD LANG_NEUTRAL = 0;
constexpr WORD LANG_ENGLISH_US = 0x0409;

// LoadLibraryExW flags.
constexpr DWORD DONT_RESOLVE_DLL_REFERENCES = 0x00000001;
constexpr DWORD LOAD_LIBRARY_AS_DATAFILE = 0x00000002;

// Loads a file's resources as data (the flags must hold
// LOAD_LIBRARY_AS_DATAFILE; loading code is not offered here:
// ERROR_INVALID_PARAMETER). The name is in drive form or a POSIX path. A
// missing file fails as opening it does (ERROR_FILE_NOT_FOUND, ...); a file
// that is not a little-endian ELF file, lacks the section, or whose headers
// or section do not hold together, with ERROR_BAD_EXE_FORMAT. Release the
// module with FreeLibrary (platform/win32module.h); the data of its resources
// goes with it.
HMODULE LoadLibraryExW(LPCWSTR fileName, HANDLE file, DWORD flags);

// The resource of a type and id: language neutral first, then US English,
// else the first of that type and id. Null with ERROR_RESOURCE_TYPE_NOT_FOUND
// or ERROR_RESOURCE_NAME_NOT_FOUND when there is none, and with
// ERROR_RESOURCE_DATA_NOT_FOUND when the module has no resources.
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
// The resource of a type, id and language exactly
// (ERROR_RESOURCE_LANG_NOT_FOUND when only other languages exist).
HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language);
// The resource's data, valid until the module is released.
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);

// String id from the string blocks (RT_STRING id / 16 + 1, the id % 16-th
// string). With size 0 the buffer receives a pointer to the text inside the
// resource (not terminated) and the answer is its length. Else at most
// size - 1 units are copied and terminated; the answer is the number copied,
// 0 when the string is empty or missing.
int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int size);
// The same in the program's narrow text (a unit without a narrow form
// becomes '?'); at most size - 1 bytes, never a part of a character.
int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int size);

// Version information: the RT_VERSION resource 1 of a file.
struct VS_FIXEDFILEINFO {
    DWORD dwSignature; // 0xFEEF04BD
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};
constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BD;

// The size of the file's version information (0 and the last error when it
// has none); *handle is set to 0.
DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle);
// Copies at most `length` bytes of the version information.
BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD handle, DWORD length, LPVOID data);
// A value of version information: "\" the fixed part (VS_FIXEDFILEINFO),
// "\VarFileInfo\Translation" the language and code-page pairs, and
// "\StringFileInfo\<language and code page in hexadecimal>\<name>" a text
// (length in units with the terminator). Names compare without case. False
// when the block has no such value or is damaged.
BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* length);
