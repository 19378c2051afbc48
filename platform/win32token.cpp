/*
 * Answers Windows privilege calls for a Linux process from its effective user and its
 * capabilities. One process-wide record, filled on first use, says which rows of the privilege
 * table are held and which are enabled; a token handle adds only its own access rights, so a
 * change made through one handle shows through every other. Adjusting flips the enabled flags and
 * checking reads them, while the kernel's capabilities stay as they are. Callers fetch the record
 * first and lock it afterwards, because filling it takes the same lock.
 */
#include "platform/handles.h"
#include "platform/nodestructor.h"
#include "platform/securityparts.h"
#include "platform/win32security.h"

#include <linux/capability.h>
#include <mutex>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

using namespace securityparts;

namespace {

// The privileges of the process token.
struct cPrivilegeRow {
    const char16_t* name;
    // The low half of the identifier. The high half is 0 for every row, so PrivilegeIndex refuses
    // any other.
    DWORD luid;
    int capability; // -1: held by every process
};

// A row's position is its index in cToken's held and enabled, while callers find it by name or
// luid, so the order of the rows carries no meaning outside.
const cPrivilegeRow kPrivileges[] = {
    {u"SeSecurityPrivilege", 8, CAP_SYS_ADMIN},
    {u"SeTakeOwnershipPrivilege", 9, CAP_CHOWN},
    {u"SeBackupPrivilege", 17, CAP_DAC_READ_SEARCH},
    {u"SeRestorePrivilege", 18, CAP_DAC_OVERRIDE},
    {u"SeChangeNotifyPrivilege", 23, -1},
};
constexpr size_t kPrivilegeCount = sizeof kPrivileges / sizeof kPrivileges[0];

struct cToken {
    std::mutex lock;
    bool loaded = false;
    // Decides what may be enabled: AdjustTokenPrivileges passes over a named privilege that is not
    // held.
    bool held[kPrivilegeCount] = {};
    bool enabled[kPrivilegeCount] = {};
};

cToken& Token()
{
    static tNoDestructor<cToken> token;
    // Released on return, so each caller locks again for its own work. Calling Token with the lock
    // held would deadlock, as the mutex is not recursive.
    std::lock_guard<std::mutex> guard(token->lock);
    if (!token->loaded) {
        // Process id 0 means the calling thread. Version 3 of the interface fills two 32-bit
        // words, hence the array of two.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2] = {};
        bool haveCaps = ::syscall(SYS_capget, &header, data) == 0;
        bool root = ::geteuid() == 0;
        for (size_t i = 0; i < kPrivilegeCount; ++i) {
            int cap = kPrivileges[i].capability;
            // The capability number picks word and bit: CAP_SYS_ADMIN is 21, so word 0, bit 21.
            bool capable = haveCaps && cap >= 0 && (data[cap / 32].effective & (1u << (cap % 32)));
            token->held[i] = cap < 0 || root || capable;
            // A privilege tied to a capability starts disabled, even for root, until
            // AdjustTokenPrivileges enables it.
            token->enabled[i] = cap < 0;
        }
        token->loaded = true;
    }
    return *token;
}

int PrivilegeIndex(DWORD luidLow, LONG luidHigh)
{
    if (luidHigh != 0)
        return -1;
    for (size_t i = 0; i < kPrivilegeCount; ++i)
        if (kPrivileges[i].luid == luidLow)
            return static_cast<int>(i);
    return -1;
}

class cTokenHandle : public cHandleObject {
public:
    // Kept as asked for when the token was opened; the later calls test it for the right they
    // need.
    explicit cTokenHandle(DWORD access) : access(access) {}
    DWORD access;
};

} // namespace

namespace securityparts {

BOOL cLinuxSecurityBackend::OpenProcessToken(HANDLE process, DWORD access, PHANDLE token)
{
    if (process != GetCurrentProcess() || !token)
        return Fail(ERROR_INVALID_PARAMETER);
    *token = RegisterHandle(std::make_shared<cTokenHandle>(access));
    return TRUE;
}

BOOL cLinuxSecurityBackend::LookupPrivilegeValueW(LPCWSTR systemName, LPCWSTR privilegeName, PLUID luid)
{
    if (!IsLocalSystem(systemName))
        return Fail(ERROR_BAD_NETPATH);
    if (!privilegeName || !luid)
        return Fail(ERROR_INVALID_PARAMETER);
    for (const cPrivilegeRow& row : kPrivileges) {
        if (EqualsIgnoringCase(privilegeName, row.name)) {
            luid->LowPart = row.luid;
            luid->HighPart = 0;
            return TRUE;
        }
    }
    return Fail(ERROR_NO_SUCH_PRIVILEGE);
}

BOOL cLinuxSecurityBackend::PrivilegeCheck(HANDLE token, PPRIVILEGE_SET privileges, LPBOOL result)
{
    std::shared_ptr<cTokenHandle> t = LookupHandle<cTokenHandle>(token);
    if (!t)
        return FALSE;
    if (!(t->access & TOKEN_QUERY))
        return Fail(ERROR_ACCESS_DENIED);
    if (!privileges || !result)
        return Fail(ERROR_INVALID_PARAMETER);
    cToken& tok = Token();
    std::lock_guard<std::mutex> guard(tok.lock);
    DWORD enabled = 0;
    for (DWORD i = 0; i < privileges->PrivilegeCount; ++i) {
        LUID_AND_ATTRIBUTES& p = privileges->Privilege[i];
        int index = PrivilegeIndex(p.Luid.LowPart, p.Luid.HighPart);
        if (index >= 0 && tok.enabled[index]) {
            p.Attributes |= SE_PRIVILEGE_USED_FOR_ACCESS;
            ++enabled;
        }
    }
    *result = (privileges->Control & PRIVILEGE_SET_ALL_NECESSARY) ? enabled == privileges->PrivilegeCount : enabled > 0;
    return TRUE;
}

BOOL cLinuxSecurityBackend::AdjustTokenPrivileges(HANDLE token, BOOL disableAll, PTOKEN_PRIVILEGES newState,
                                                  DWORD length, PTOKEN_PRIVILEGES previousState, PDWORD returnLength)
{
    std::shared_ptr<cTokenHandle> t = LookupHandle<cTokenHandle>(token);
    if (!t)
        return FALSE;
    if (!(t->access & TOKEN_ADJUST_PRIVILEGES))
        return Fail(ERROR_ACCESS_DENIED);
    if (!disableAll && !newState)
        return Fail(ERROR_INVALID_PARAMETER);
    cToken& tok = Token();
    std::lock_guard<std::mutex> guard(tok.lock);
    std::vector<LUID_AND_ATTRIBUTES> previous;
    bool notAll = false;
    auto change = [&](size_t index, bool enable) {
        // Only a real change is recorded, so previousState lists what this call altered and not
        // everything it was asked for.
        if (tok.enabled[index] != enable) {
            previous.push_back({{kPrivileges[index].luid, 0}, tok.enabled[index] ? SE_PRIVILEGE_ENABLED : 0u});
            tok.enabled[index] = enable;
        }
    };
    if (disableAll) {
        // Rows with capability -1 stay enabled here; only naming them in newState can disable
        // them.
        for (size_t i = 0; i < kPrivilegeCount; ++i)
            if (kPrivileges[i].capability >= 0)
                change(i, false);
    } else {
        for (DWORD i = 0; i < newState->PrivilegeCount; ++i) {
            const LUID_AND_ATTRIBUTES& p = newState->Privileges[i];
            int index = PrivilegeIndex(p.Luid.LowPart, p.Luid.HighPart);
            if (index < 0 || !tok.held[index]) {
                notAll = true;
                continue;
            }
            change(static_cast<size_t>(index), (p.Attributes & SE_PRIVILEGE_ENABLED) != 0);
        }
    }
    // Room for at least one entry is counted even when nothing changed: with 12-byte entries that
    // is 16 bytes for none or one and 28 for two.
    DWORD needed = static_cast<DWORD>(sizeof(DWORD)
                                      + sizeof(LUID_AND_ATTRIBUTES) * (previous.empty() ? 1 : previous.size()));
    if (returnLength)
        *returnLength = needed;
    if (previousState) {
        if (length < needed)
            return Fail(ERROR_INSUFFICIENT_BUFFER); // (the changes stand, as on the system)
        previousState->PrivilegeCount = static_cast<DWORD>(previous.size());
        for (size_t i = 0; i < previous.size(); ++i)
            previousState->Privileges[i] = previous[i];
    }
    // The call succeeds even when privileges were skipped, so only the last error tells the
    // caller; it is set on full success too, lest an older error be read.
    SetLastError(notAll ? ERROR_NOT_ALL_ASSIGNED : ERROR_SUCCESS);
    return TRUE;
}

} // namespace securityparts

HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)); }

bool IsPrivilegeEnabled(LPCWSTR privilegeName)
{
    cToken& tok = Token();
    std::lock_guard<std::mutex> guard(tok.lock);
    for (size_t i = 0; i < kPrivilegeCount; ++i)
        if (EqualsIgnoringCase(privilegeName, kPrivileges[i].name))
            return tok.enabled[i];
    return false;
}
