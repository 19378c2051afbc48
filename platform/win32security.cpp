/*
 * Reads and writes the security descriptors of files on Linux, and holds the process-wide choice
 * of backend. Both read calls, by name and by handle, check the arguments and the SACL privilege,
 * get the object's status, and end in one shared helper that takes the descriptor from NTFS or
 * builds it from POSIX data. Writing makes the same choice between NTFS and POSIX after checking
 * the given descriptor. The backend pointer is atomic, so it can be swapped while other threads
 * look it up.
 */
#include "platform/win32security.h"
#include "platform/drivemap.h"
#include "platform/handles.h"
#include "platform/linuxfile.h"
#include "platform/nodestructor.h"
#include "platform/ntfsmeta.h"
#include "platform/securityparts.h"

#include <atomic>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>

using namespace securityparts;

namespace {

// The descriptor of an object whose status is st, its attributes read from
// source (check: how far the mount table is asked anew), into the caller's
// buffer under the two-call rule.
BOOL AnswerDescriptor(const struct stat& st, const cAttributeSource& source, eMountCheck check,
                      SECURITY_INFORMATION requested, PSECURITY_DESCRIPTOR descriptor, DWORD length,
                      LPDWORD lengthNeeded)
{
    cDescriptorParts parts;
    tBytes ntfs;
    // An NTFS attribute that cannot be read is no error here: the descriptor is then built from
    // owner, mode and ACL.
    if (IsTrustedNtfsVolume(st.st_dev, check) && ReadNtfsDescriptor(source, ntfs)) {
        SplitDescriptor(ntfs.data(), static_cast<DWORD>(ntfs.size()), parts);
    } else if (!DescribePosix(st, source, parts)) {
        return FALSE;
    }

    // The size is stored before the buffer is checked, so a probing call learns it from the
    // failure. With a 100-byte result, length 99 fails and reports 100, and length 100 copies.
    tBytes sd = JoinDescriptor(parts, requested);
    *lengthNeeded = static_cast<DWORD>(sd.size());
    if (!descriptor || length < sd.size())
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(descriptor, sd.data(), sd.size());
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Null stands for the Linux backend.
std::atomic<iSecurityBackend*> gBackend{nullptr};

} // namespace

namespace securityparts {

BOOL cLinuxSecurityBackend::GetFileSecurityW(LPCWSTR name, SECURITY_INFORMATION requested,
                                             PSECURITY_DESCRIPTOR descriptor, DWORD length, LPDWORD lengthNeeded)
{
    if (!lengthNeeded)
        return Fail(ERROR_INVALID_PARAMETER);
    std::string path;
    if (!NameToPath(name, path))
        return FALSE;
    // Asking for the SACL without the privilege fails the whole call, even if other parts were
    // requested too.
    if ((requested & SACL_SECURITY_INFORMATION) && !IsPrivilegeEnabled(u"SeSecurityPrivilege"))
        return Fail(ERROR_PRIVILEGE_NOT_HELD);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        SetLastErrorFromErrno();
        return FALSE;
    }
    cAttributeSource source;
    source.path = path.c_str();
    return AnswerDescriptor(st, source, eMountCheck::TRUSTED, requested, descriptor, length, lengthNeeded);
}

BOOL cLinuxSecurityBackend::GetKernelObjectSecurity(HANDLE handle, SECURITY_INFORMATION requested,
                                                    PSECURITY_DESCRIPTOR descriptor, DWORD length,
                                                    LPDWORD lengthNeeded)
{
    if (!lengthNeeded)
        return Fail(ERROR_INVALID_PARAMETER);
    // The shared pointer keeps the file object alive until the call returns, even if the handle is
    // closed meanwhile.
    std::shared_ptr<cLinuxFile> file = LookupHandle<cLinuxFile>(handle);
    if (!file)
        return FALSE;
    if ((requested & SACL_SECURITY_INFORMATION) && !IsPrivilegeEnabled(u"SeSecurityPrivilege"))
        return Fail(ERROR_PRIVILEGE_NOT_HELD);
    // Works on a copy: a status fetched here by fstat is not stored back in the file object.
    struct stat st = file->status;
    if (!file->haveStatus && ::fstat(file->Fd(), &st) != 0) {
        SetLastErrorFromErrno();
        return FALSE;
    }
    cAttributeSource source;
    source.file = file.get();
    source.aclsListed = ListsPosixAcls(st.st_dev);
    return AnswerDescriptor(st, source, eMountCheck::TRUSTED, requested, descriptor, length, lengthNeeded);
}

BOOL cLinuxSecurityBackend::SetFileSecurityW(LPCWSTR name, SECURITY_INFORMATION information,
                                             PSECURITY_DESCRIPTOR descriptor)
{
    if (!descriptor || !IsValidSecurityDescriptor(descriptor))
        return Fail(ERROR_INVALID_SECURITY_DESCR);
    std::string path;
    if (!NameToPath(name, path))
        return FALSE;
    if ((information & SACL_SECURITY_INFORMATION) && !IsPrivilegeEnabled(u"SeSecurityPrivilege"))
        return Fail(ERROR_PRIVILEGE_NOT_HELD);
    cDescriptorParts given;
    SplitDescriptor(static_cast<const BYTE*>(descriptor), GetSecurityDescriptorLength(descriptor), given);
    // A part named in information but absent from the descriptor is refused here, before anything
    // is changed.
    if ((information & OWNER_SECURITY_INFORMATION) && given.owner.empty())
        return Fail(ERROR_INVALID_OWNER);
    if ((information & GROUP_SECURITY_INFORMATION) && given.group.empty())
        return Fail(ERROR_INVALID_PRIMARY_GROUP);

    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        SetLastErrorFromErrno();
        return FALSE;
    }
    tBytes ntfs;
    cAttributeSource source;
    source.path = path.c_str();
    // Writing passes ALWAYS for the mount check, where the read calls pass TRUSTED.
    if (IsTrustedNtfsVolume(st.st_dev, eMountCheck::ALWAYS) && ReadNtfsDescriptor(source, ntfs))
        return WriteNtfsDescriptor(path, information, given, ntfs);
    return ApplyPosix(path, information, given);
}

} // namespace securityparts

iSecurityBackend& LinuxSecurityBackend()
{
    // Built on first use and never destroyed, so code running during static destruction can still
    // call it.
    static tNoDestructor<cLinuxSecurityBackend> backend;
    return *backend;
}

iSecurityBackend& SecurityBackend()
{
    // Acquire pairs with the release in SetSecurityBackend, so a thread that sees a new pointer
    // also sees the object fully built.
    iSecurityBackend* b = gBackend.load(std::memory_order_acquire);
    return b ? *b : LinuxSecurityBackend();
}

iSecurityBackend* SetSecurityBackend(iSecurityBackend* backend)
{
    // Null restores the default. The previous backend is returned, not deleted, and never as null,
    // so passing the result back undoes the change.
    iSecurityBackend* old = gBackend.exchange(backend, std::memory_order_acq_rel);
    return old ? old : &LinuxSecurityBackend();
}
