/*
 * Writes each event through a source handle that is opened and released within the one call. The
 * first write of the process also runs EnsureEventSource, which compares the registered message
 * file with the running program and rewrites the values when that file does not serve. A failed
 * registration does not keep the event from being tried.
 */
#include "korvane/eventlogentry.h"

#include "app/apperrors.h"
#include "app/apppackage.h"
#include "app/appinit.h"
#include "app/kvutil.h"
#include "fco/casefold.h"
#include "platform/win32eventlog.h"
#include "platform/win32registry.h"
#include "platform/win32resource.h"

#include <vector>

namespace korvane {

namespace {

bool gSourceChecked = false;

// The part of a stored path after its last backslash.
TSTRINGVIEW BaseName(TSTRINGVIEW path)
{
    const size_t slash = path.rfind(u'\\');
    return slash == TSTRINGVIEW::npos ? path : path.substr(slash + 1);
}

// The registered message file, when the values are there with their types.
bool ReadRegistration(HKEY key, TSTRING& file)
{
    DWORD type = 0;
    DWORD types = 0;
    DWORD size = sizeof types;
    if (RegQueryValueExW(key, u"TypesSupported", nullptr, &type, reinterpret_cast<LPBYTE>(&types), &size)
            != ERROR_SUCCESS
        || type != REG_DWORD)
        return false;
    size = 0;
    if (RegQueryValueExW(key, u"EventMessageFile", nullptr, &type, nullptr, &size) != ERROR_SUCCESS
        || type != REG_EXPAND_SZ)
        return false;
    // The size is in bytes, and one zeroed character is added so that the text ends even if the
    // stored value has no null: 20 bytes give 11 characters. If the value grows between the two
    // queries, the second fails and the registration counts as absent.
    std::vector<TCHAR> text(size / sizeof(TCHAR) + 1, 0);
    if (RegQueryValueExW(key, u"EventMessageFile", nullptr, &type, reinterpret_cast<LPBYTE>(text.data()), &size)
            != ERROR_SUCCESS
        || type != REG_EXPAND_SZ)
        return false;
    file.assign(text.data()); // up to the terminating null
    return true;
}

// Whether a registration of the file serves the running program.
bool RegistrationServes(const TSTRING& registered, const TSTRING& own)
{
    if (registered == own)
        return true;
    if (CompareFoldCase(BaseName(registered), BaseName(own)) != 0)
        return false;
    // Loading as a data file runs none of its code; it only shows that the file is there and can
    // be mapped.
    HMODULE module = LoadLibraryExW(registered.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES | LOAD_LIBRARY_AS_DATAFILE);
    if (!module)
        return false;
    FreeLibrary(module);
    return true;
}

} // namespace

tEventKind EventKindForLevel(int level)
{
    // The ids share the number 1 and differ in their top two bits, where Windows message ids keep
    // the severity: 0x8 is binary 10, a warning, and 0xC is 11, an error.
    switch (level) {
    case EVENT_LEVEL_INFORMATION:
        return {EVENTLOG_INFORMATION_TYPE, 0x40000001};
    case EVENT_LEVEL_WARNING:
        return {EVENTLOG_WARNING_TYPE, 0x80000001};
    case EVENT_LEVEL_ERROR:
        return {EVENTLOG_ERROR_TYPE, 0xC0000001};
    default:
        return {EVENTLOG_INFORMATION_TYPE, 0x00000001};
    }
}

void EnsureEventSource()
{
    try {
        HKEY key = nullptr;
        DWORD disposition = 0;
        TCHAR noClass[] = u"";
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, EVENT_SOURCE_KEY, 0, noClass, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                            nullptr, &key, &disposition)
            != ERROR_SUCCESS)
            return;
        TSTRING own = cAppInit::GetExecutablePath();
        // BaseName splits at backslashes only, so C:/kv/a.exe would otherwise count as one long
        // name.
        for (TCHAR& c : own)
            if (c == u'/')
                c = u'\\';
        TSTRING registered;
        if (!own.empty() && !(ReadRegistration(key, registered) && RegistrationServes(registered, own))) {
            // The bits are error 1, warning 2 and information 4.
            const DWORD types = 7;
            // The length is in bytes and includes the null: 20 characters give 21 * 2 = 42.
            RegSetValueExW(key, u"EventMessageFile", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(own.c_str()),
                           static_cast<DWORD>((own.size() + 1) * sizeof(TCHAR)));
            RegSetValueExW(key, u"TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&types),
                           sizeof types);
        }
        RegCloseKey(key);
    } catch (...) {
        // Registration is a courtesy to the event viewer; it never stops a run.
    }
}

void WriteEventLogEntry(int level, const TSTRING& text)
{
    if (!gSourceChecked) {
        // Set before the attempt, so a failed registration is not tried again in this process.
        gSourceChecked = true;
        EnsureEventSource();
    }
    HANDLE source = RegisterEventSourceW(nullptr, EVENT_SOURCE_NAME);
    if (!source)
        return;
    const tEventKind kind = EventKindForLevel(level);
    LPCWSTR strings[] = {text.c_str()};
    if (!ReportEventW(source, kind.type, 0, kind.id, nullptr, 1, 0, strings, nullptr)) {
        // Displaying can itself raise; catching that here keeps the handle's release below
        // reachable.
        try {
            cKVUtil::DisplayError(eKVSyslog(AppString(STR_ERR_EVENTLOG_FULL), eError::NON_FATAL));
        } catch (...) {
            // Nothing more can be said about it.
        }
    }
    DeregisterEventSource(source);
}

} // namespace korvane
