// The registry: keys and values over registry hive files.
//
// The calls keep the NT shape: they return their error code (ERROR_SUCCESS,
// ERROR_FILE_NOT_FOUND, ERROR_MORE_DATA, ...) rather than setting the last
// error, and take lengths in the units the system uses (names and classes in
// characters, data and descriptors in bytes).
//
// Where the keys live: one hive file per hive, in the registry directory
// (KORVANE_REGISTRY, default /var/lib/korvane/registry), in the system's own
// on-disk format:
//   HKEY_LOCAL_MACHINE     a key of the layer's own; its subkeys are the
//                          hives SAM, SECURITY, SOFTWARE and SYSTEM whose
//                          files exist;
//   HKEY_USERS             likewise, with .DEFAULT (the file DEFAULT);
//   HKEY_CURRENT_USER      the root of NTUSER.DAT;
//   HKEY_CLASSES_ROOT      SOFTWARE\Classes;
//   HKEY_CURRENT_CONFIG    SYSTEM\CurrentControlSet\Hardware Profiles\Current,
//                          or the profile that Control\IDConfigDB's
//                          CurrentConfig names when that key is absent;
//   HKEY_DYN_DATA, HKEY_PERFORMANCE_DATA: not found.
// CurrentControlSet, as the first key below SYSTEM, stands for ControlSet00N
// with N from SYSTEM\Select's Current value; it is opened by name and not
// listed among SYSTEM's subkeys. A missing hive file is a key that does not
// exist.
//
// Names compare without regard to case, over all of Unicode (not only
// ASCII). Subkeys are listed in the order of the hive's index and values in
// the order of the key's value list. A key name holding a backslash, which
// the system forbids but a hive file can hold, is listed as it stands and
// cannot be opened by a path.
//
// Reading: a handle sees the hive as it was when the handle was opened from a
// predefined key (keys opened through it share that view); a later open sees
// the file's newest content. A hive file is checked before use; a damaged
// one answers ERROR_REGISTRY_CORRUPT and never crashes the reader. A hive
// whose header says it was not closed cleanly is read as it stands (its log
// files are not replayed) with a notice (SetRegistryNoticeHandler).
//
// Writing (RegCreateKeyExW, RegSetValueExW, or opening with write access):
// only hives that this layer created are written; hives of another
// installation and hives not closed cleanly answer ERROR_ACCESS_DENIED. Each
// change is committed at once: the hive is written to a 0600 temporary file
// beside it, synced and renamed over it. A key's last-write time is set when
// it is created, gets a subkey or a value is set; a created key takes the
// class and security descriptor given, else the parent's descriptor. A hive
// that must be written and does not exist is created empty (the registry
// directory too, mode 0700).
//
// SACLs: a handle opened with ACCESS_SYSTEM_SECURITY needs SeSecurityPrivilege
// enabled (else ERROR_PRIVILEGE_NOT_HELD), and only such a handle reads a SACL.
// Access to keys is that of the hive file; the keys' DACLs are recorded and
// reported, not enforced.
#pragma once

#include "platform/win32security.h"

#include <cstdint>
#include <string>

using HKEY = HANDLE;
using PHKEY = HKEY*;
using REGSAM = DWORD;
using LSTATUS = LONG;
using LPBYTE = BYTE*;
using PFILETIME = FILETIME*;

inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000));
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002));
inline HKEY const HKEY_USERS = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000003));
inline HKEY const HKEY_PERFORMANCE_DATA = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000004));
inline HKEY const HKEY_CURRENT_CONFIG = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000005));
inline HKEY const HKEY_DYN_DATA = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000006));

// Value types.
enum : DWORD {
    REG_NONE = 0,
    REG_SZ = 1,
    REG_EXPAND_SZ = 2,
    REG_BINARY = 3,
    REG_DWORD = 4,
    REG_DWORD_BIG_ENDIAN = 5,
    REG_LINK = 6,
    REG_MULTI_SZ = 7,
    REG_RESOURCE_LIST = 8,
    REG_FULL_RESOURCE_DESCRIPTOR = 9,
    REG_RESOURCE_REQUIREMENTS_LIST = 10,
    REG_QWORD = 11,
};

// Access rights of keys (plain constants, so that they combine with the
// standard rights of platform/win32file.h).
constexpr DWORD KEY_QUERY_VALUE = 0x0001;
constexpr DWORD KEY_SET_VALUE = 0x0002;
constexpr DWORD KEY_CREATE_SUB_KEY = 0x0004;
constexpr DWORD KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr DWORD KEY_NOTIFY = 0x0010;
constexpr DWORD KEY_CREATE_LINK = 0x0020;
constexpr DWORD KEY_READ = 0x00020019;
constexpr DWORD KEY_WRITE = 0x00020006;
constexpr DWORD KEY_EXECUTE = KEY_READ;
constexpr DWORD KEY_ALL_ACCESS = 0x000F003F;

// RegCreateKeyExW's options and dispositions.
enum : DWORD {
    REG_OPTION_NON_VOLATILE = 0,
    REG_OPTION_VOLATILE = 1,
    REG_CREATED_NEW_KEY = 1,
    REG_OPENED_EXISTING_KEY = 2,
};

// The registry's backend. Each operation has the contract of the call of the
// same name below.
class iRegistryBackend {
public:
    virtual ~iRegistryBackend() = default;
    virtual LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result) = 0;
    virtual LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options,
                                    REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY result,
                                    LPDWORD disposition) = 0;
    virtual LSTATUS RegCloseKey(HKEY key) = 0;
    virtual LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classLength, LPDWORD reserved,
                                     LPDWORD subKeys, LPDWORD maxSubKeyLength, LPDWORD maxClassLength,
                                     LPDWORD values, LPDWORD maxValueNameLength, LPDWORD maxValueLength,
                                     LPDWORD securityDescriptorLength, PFILETIME lastWriteTime) = 0;
    virtual LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved,
                                  LPWSTR keyClass, LPDWORD classLength, PFILETIME lastWriteTime) = 0;
    virtual LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved,
                                  LPDWORD type, LPBYTE data, LPDWORD dataLength) = 0;
    virtual LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                     LPDWORD dataLength) = 0;
    virtual LSTATUS RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data,
                                   DWORD dataLength) = 0;
    virtual LSTATUS RegGetKeySecurity(HKEY key, SECURITY_INFORMATION requested, PSECURITY_DESCRIPTOR descriptor,
                                      LPDWORD descriptorLength) = 0;
};

iRegistryBackend& RegistryBackend();
iRegistryBackend& LinuxRegistryBackend();
iRegistryBackend* SetRegistryBackend(iRegistryBackend* backend);

// Opens the subkey (a path of names joined by backslashes; null or empty:
// the key itself, as a new handle) of an open or predefined key. options
// must be 0. A path that begins with a backslash fails with
// ERROR_BAD_PATHNAME, a missing key with ERROR_FILE_NOT_FOUND, write access
// to a hive that may not be written with ERROR_ACCESS_DENIED.
inline LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result)
{
    return RegistryBackend().RegOpenKeyExW(key, subKey, options, access, result);
}
// Opens the subkey, creating every missing key of the path (each with the
// class and the descriptor given); *disposition says whether the last one was
// created (REG_CREATED_NEW_KEY) or existed (REG_OPENED_EXISTING_KEY). Volatile
// keys are not offered (ERROR_INVALID_PARAMETER). The descriptor, when given,
// must be self-relative (else ERROR_INVALID_SECURITY_DESCR); parts it lacks
// come from the parent's descriptor.
inline LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options,
                               REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition)
{
    return RegistryBackend().RegCreateKeyExW(key, subKey, reserved, keyClass, options, access, security, result,
                                             disposition);
}
// Closes an open key; closing a predefined key does nothing.
inline LSTATUS RegCloseKey(HKEY key) { return RegistryBackend().RegCloseKey(key); }
// An open key closed with RegCloseKey when its holder goes.
using cScopedRegKey = tScopedHandle<&RegCloseKey, LSTATUS(ERROR_SUCCESS)>;
// The key's class and counts; every out argument may be null. The class
// buffer's length is in characters with the terminator on the way in and
// without it on the way out; a buffer too short answers ERROR_MORE_DATA with
// the class length (no terminator) in *classLength. Maximum name and class
// lengths are in characters, the longest data in bytes, the descriptor length
// in bytes.
inline LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classLength, LPDWORD reserved, LPDWORD subKeys,
                                LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values,
                                LPDWORD maxValueNameLength, LPDWORD maxValueLength,
                                LPDWORD securityDescriptorLength, PFILETIME lastWriteTime)
{
    return RegistryBackend().RegQueryInfoKeyW(key, keyClass, classLength, reserved, subKeys, maxSubKeyLength,
                                              maxClassLength, values, maxValueNameLength, maxValueLength,
                                              securityDescriptorLength, lastWriteTime);
}
// The index-th subkey's name (and class and last-write time when asked).
// Lengths as for the class of RegQueryInfoKeyW: a name buffer too short
// answers ERROR_MORE_DATA with the name's length in *nameLength; an index
// past the last subkey answers ERROR_NO_MORE_ITEMS.
inline LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved,
                             LPWSTR keyClass, LPDWORD classLength, PFILETIME lastWriteTime)
{
    return RegistryBackend().RegEnumKeyExW(key, index, name, nameLength, reserved, keyClass, classLength,
                                           lastWriteTime);
}
// The index-th value's name, type and data. The name as for RegEnumKeyExW;
// data: null with a length asks for the length; a buffer too short answers
// ERROR_MORE_DATA with the data's length in *dataLength.
inline LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved, LPDWORD type,
                             LPBYTE data, LPDWORD dataLength)
{
    return RegistryBackend().RegEnumValueW(key, index, name, nameLength, reserved, type, data, dataLength);
}
// The named value's type and data (null or empty name: the key's default
// value); ERROR_FILE_NOT_FOUND when there is none. Data as for RegEnumValueW.
inline LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                LPDWORD dataLength)
{
    return RegistryBackend().RegQueryValueExW(key, name, reserved, type, data, dataLength);
}
// Sets the named value (null or empty: the default value), replacing one of
// the same name; the key needs KEY_SET_VALUE.
inline LSTATUS RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data,
                              DWORD dataLength)
{
    return RegistryBackend().RegSetValueExW(key, name, reserved, type, data, dataLength);
}
// The key's security descriptor, self-relative, with the parts requested.
// A buffer too short answers ERROR_INSUFFICIENT_BUFFER with the length
// needed in *descriptorLength. The SACL needs a handle opened with
// ACCESS_SYSTEM_SECURITY, the other parts READ_CONTROL (ERROR_ACCESS_DENIED).
inline LSTATUS RegGetKeySecurity(HKEY key, SECURITY_INFORMATION requested, PSECURITY_DESCRIPTOR descriptor,
                                 LPDWORD descriptorLength)
{
    return RegistryBackend().RegGetKeySecurity(key, requested, descriptor, descriptorLength);
}

// The registry directory: KORVANE_REGISTRY, else /var/lib/korvane/registry.
std::string RegistryDirectory();

// Notices of the layer about the hives it reads (a hive not closed
// cleanly), one per hive file and content. The handler takes the text;
// without one (the default) it is written to standard error.
using tRegistryNoticeHandler = void (*)(TSTRINGVIEW text);
tRegistryNoticeHandler SetRegistryNoticeHandler(tRegistryNoticeHandler handler);

// RegOpenKeyExW for a subkey path in the program's narrow text (the ANSI
// form); close the key with RegCloseKey. A path without a 16-bit form in
// the locale is a key that does not exist (ERROR_FILE_NOT_FOUND).
LSTATUS RegOpenKeyExA(HKEY key, const char* subKey, DWORD options, REGSAM access, PHKEY result);
