/*
 * Keeps one last-error code per thread and turns error numbers into other forms by searching two
 * constant tables. A failed C library call goes from errno through the first table to a Win32
 * code, which SetLastErrorFromErrno stores for GetLastError to read. FormatMessageW takes such a
 * code through the second table to its English text. The tables are never written, so the only
 * state that changes is the thread's own code, and no lock is needed.
 */
#include "platform/win32base.h"

#include <cerrno>
#include <cstring>

namespace {

// Each thread starts at ERROR_SUCCESS and sees only its own failures, so one thread's error can't
// overwrite another's between a failing call and GetLastError.
thread_local DWORD tLastError = ERROR_SUCCESS;

// One errno value and the Win32 code reported for it.
struct tErrnoRow {
    int err;
    DWORD code;
};

// Several errno values may share a code, so the mapping can't be run backwards: EFBIG, ENOSPC and
// EDQUOT all become ERROR_DISK_FULL. The table sees only the number, not the call that failed, so
// ENOENT is ERROR_FILE_NOT_FOUND even when the missing part was a directory in the path. Linux
// gives EAGAIN and EWOULDBLOCK one value, and likewise ENOTSUP and EOPNOTSUPP, so one row serves
// both names. The search takes the first match, so a second row for the same value would have no
// effect.
constexpr tErrnoRow kErrnoTable[] = {
    {0, ERROR_SUCCESS},
    {EPERM, ERROR_ACCESS_DENIED},
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {ESRCH, ERROR_INVALID_PARAMETER},
    {EINTR, ERROR_GEN_FAILURE},
    {EIO, ERROR_READ_FAULT},
    {ENXIO, ERROR_FILE_NOT_FOUND},
    {E2BIG, ERROR_INSUFFICIENT_BUFFER},
    {EBADF, ERROR_INVALID_HANDLE},
    {EAGAIN, ERROR_BUSY},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {EACCES, ERROR_ACCESS_DENIED},
    {EFAULT, ERROR_INVALID_PARAMETER},
    {EBUSY, ERROR_BUSY},
    {EEXIST, ERROR_FILE_EXISTS},
    {EXDEV, ERROR_NOT_SAME_DEVICE},
    {ENODEV, ERROR_INVALID_DRIVE},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {EISDIR, ERROR_ACCESS_DENIED},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ETXTBSY, ERROR_SHARING_VIOLATION},
    {EFBIG, ERROR_DISK_FULL},
    {ENOSPC, ERROR_DISK_FULL},
    {ESPIPE, ERROR_SEEK},
    {EROFS, ERROR_WRITE_PROTECT},
    {EMLINK, ERROR_TOO_MANY_LINKS},
    {EPIPE, ERROR_BROKEN_PIPE},
    {ERANGE, ERROR_INSUFFICIENT_BUFFER},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {ENOSYS, ERROR_CALL_NOT_IMPLEMENTED},
    {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
    {ELOOP, ERROR_CANT_RESOLVE_FILENAME},
    {ENODATA, ERROR_NOT_FOUND},
    {EOVERFLOW, ERROR_INVALID_DATA},
    {EILSEQ, ERROR_INVALID_NAME},
    {ENOTSUP, ERROR_NOT_SUPPORTED},
    {ETIMEDOUT, ERROR_TIMEOUT},
    {EDQUOT, ERROR_DISK_FULL},
};

// One system code and its text. The text is a literal that lives as long as the program, so rows
// hold just a pointer to it.
struct tMessageRow {
    DWORD code;
    // Must end in a zero unit, as a literal does, because FormatMessageW measures the length when
    // it is called.
    const char16_t* text;
};

// English texts of the system messages, each ending in a line break as the
// system's own do.
constexpr tMessageRow kMessages[] = {
    {ERROR_SUCCESS, u"The operation completed successfully.\r\n"},
    {ERROR_INVALID_FUNCTION, u"Incorrect function.\r\n"},
    {ERROR_FILE_NOT_FOUND, u"The system cannot find the file specified.\r\n"},
    {ERROR_PATH_NOT_FOUND, u"The system cannot find the path specified.\r\n"},
    {ERROR_TOO_MANY_OPEN_FILES, u"The system cannot open the file.\r\n"},
    {ERROR_ACCESS_DENIED, u"Access is denied.\r\n"},
    {ERROR_INVALID_HANDLE, u"The handle is invalid.\r\n"},
    {ERROR_NOT_ENOUGH_MEMORY, u"Not enough storage is available to process this command.\r\n"},
    {ERROR_INVALID_DATA, u"The data is invalid.\r\n"},
    {ERROR_OUTOFMEMORY, u"Not enough storage is available to complete this operation.\r\n"},
    {ERROR_BAD_FORMAT, u"An attempt was made to load a program with an incorrect format.\r\n"},
    {ERROR_INVALID_DRIVE, u"The system cannot find the drive specified.\r\n"},
    {ERROR_NOT_SAME_DEVICE, u"The system cannot move the file to a different disk drive.\r\n"},
    {ERROR_NO_MORE_FILES, u"There are no more files.\r\n"},
    {ERROR_WRITE_PROTECT, u"The media is write protected.\r\n"},
    {ERROR_NOT_READY, u"The device is not ready.\r\n"},
    {ERROR_CRC, u"Data error (cyclic redundancy check).\r\n"},
    {ERROR_SEEK, u"The drive cannot locate a specific area or track on the disk.\r\n"},
    {ERROR_WRITE_FAULT, u"The system cannot write to the specified device.\r\n"},
    {ERROR_READ_FAULT, u"The system cannot read from the specified device.\r\n"},
    {ERROR_GEN_FAILURE, u"A device attached to the system is not functioning.\r\n"},
    {ERROR_SHARING_VIOLATION,
     u"The process cannot access the file because it is being used by another process.\r\n"},
    {ERROR_LOCK_VIOLATION,
     u"The process cannot access the file because another process has locked a portion of the file.\r\n"},
    {ERROR_HANDLE_EOF, u"Reached the end of the file.\r\n"},
    {ERROR_HANDLE_DISK_FULL, u"The disk is full.\r\n"},
    {ERROR_NOT_SUPPORTED, u"The request is not supported.\r\n"},
    {ERROR_BAD_NETPATH, u"The network path was not found.\r\n"},
    {ERROR_NETWORK_ACCESS_DENIED, u"Network access is denied.\r\n"},
    {ERROR_FILE_EXISTS, u"The file exists.\r\n"},
    {ERROR_CANNOT_MAKE, u"The directory or file cannot be created.\r\n"},
    {ERROR_INVALID_PARAMETER, u"The parameter is incorrect.\r\n"},
    {ERROR_BROKEN_PIPE, u"The pipe has been ended.\r\n"},
    {ERROR_OPEN_FAILED, u"The system cannot open the device or file specified.\r\n"},
    {ERROR_BUFFER_OVERFLOW, u"The file name is too long.\r\n"},
    {ERROR_DISK_FULL, u"There is not enough space on the disk.\r\n"},
    {ERROR_CALL_NOT_IMPLEMENTED, u"This function is not supported on this system.\r\n"},
    {ERROR_INSUFFICIENT_BUFFER, u"The data area passed to a system call is too small.\r\n"},
    {ERROR_INVALID_NAME, u"The filename, directory name, or volume label syntax is incorrect.\r\n"},
    {ERROR_INVALID_LEVEL, u"The system call level is not correct.\r\n"},
    {ERROR_NEGATIVE_SEEK,
     u"An attempt was made to move the file pointer before the beginning of the file.\r\n"},
    {ERROR_DIR_NOT_EMPTY, u"The directory is not empty.\r\n"},
    {ERROR_BAD_PATHNAME, u"The specified path is invalid.\r\n"},
    {ERROR_BUSY, u"The requested resource is in use.\r\n"},
    {ERROR_ALREADY_EXISTS, u"Cannot create a file when that file already exists.\r\n"},
    {ERROR_FILENAME_EXCED_RANGE, u"The filename or extension is too long.\r\n"},
    {ERROR_MORE_DATA, u"More data is available.\r\n"},
    {ERROR_NO_MORE_ITEMS, u"No more data is available.\r\n"},
    {ERROR_DIRECTORY, u"The directory name is invalid.\r\n"},
    {ERROR_NOT_OWNER, u"Attempt to release mutex not owned by caller.\r\n"},
    {ERROR_INVALID_FLAGS, u"Invalid flags.\r\n"},
    {ERROR_CANTOPEN,
     u"The configuration registry key could not be opened.\r\n"},
    {ERROR_CANTREAD, u"The configuration registry key could not be read.\r\n"},
    {ERROR_CANTWRITE, u"The configuration registry key could not be written.\r\n"},
    {ERROR_REGISTRY_CORRUPT,
     u"The registry is corrupted. The structure of one of the files containing registry data is "
     u"corrupted, or the system's memory image of the file is corrupted, or the file could not be "
     u"recovered because the alternate copy or log was absent or corrupted.\r\n"},
    {ERROR_KEY_DELETED, u"Illegal operation attempted on a registry key that has been marked for deletion.\r\n"},
    {ERROR_TOO_MANY_LINKS, u"An attempt was made to create more links on a file than the file system supports.\r\n"},
    {ERROR_NOT_FOUND, u"Element not found.\r\n"},
    {ERROR_BAD_EXE_FORMAT, u"%1 is not a valid Win32 application.\r\n"},
    {ERROR_RESOURCE_DATA_NOT_FOUND, u"The specified image file did not contain a resource section.\r\n"},
    {ERROR_RESOURCE_TYPE_NOT_FOUND, u"The specified resource type cannot be found in the image file.\r\n"},
    {ERROR_RESOURCE_NAME_NOT_FOUND, u"The specified resource name cannot be found in the image file.\r\n"},
    {ERROR_RESOURCE_LANG_NOT_FOUND, u"The specified resource language ID cannot be found in the image file.\r\n"},
    {ERROR_CANT_RESOLVE_FILENAME, u"The name of the file cannot be resolved by the system.\r\n"},
    {ERROR_NOT_ALL_ASSIGNED, u"Not all privileges or groups referenced are assigned to the caller.\r\n"},
    {ERROR_SOME_NOT_MAPPED, u"Some mapping between account names and security IDs was not done.\r\n"},
    {ERROR_NO_SUCH_PRIVILEGE, u"A specified privilege does not exist.\r\n"},
    {ERROR_PRIVILEGE_NOT_HELD, u"A required privilege is not held by the client.\r\n"},
    {ERROR_NONE_MAPPED, u"No mapping between account names and security IDs was done.\r\n"},
    {ERROR_INVALID_ACL, u"The access control list (ACL) structure is invalid.\r\n"},
    {ERROR_INVALID_SID, u"The security ID structure is invalid.\r\n"},
    {ERROR_INVALID_SECURITY_DESCR, u"The security descriptor structure is invalid.\r\n"},
    {ERROR_TIMEOUT, u"This operation returned because the timeout period expired.\r\n"},
};

} // namespace

// Reading doesn't reset the code. It stays until the thread's next SetLastError or failing call,
// so it means something only right after a call that reported failure.
DWORD GetLastError() { return tLastError; }

// Stores any number unchecked, including codes that have no row in the message table.
void SetLastError(DWORD code) { tLastError = code; }

// A pure lookup that leaves the last error alone, for callers that want to choose or adjust the
// code before they set it.
DWORD Win32ErrorFromErrno(int err)
{
    for (const auto& row : kErrnoTable)
        if (row.err == err)
            return row.code;
    // An errno without a row still counts as a failure: the general code keeps it from being taken
    // for success.
    return ERROR_GEN_FAILURE;
}

// Call this straight after the failing call, because any library call in between, even a close
// during cleanup, may change errno. An errno of 0 is stored as ERROR_SUCCESS, so it suits only
// calls that set errno when they fail.
DWORD SetLastErrorFromErrno()
{
    DWORD code = Win32ErrorFromErrno(errno);
    tLastError = code;
    return code;
}

// Finds the row for messageId and copies its text with a terminator. Inserts are never filled in,
// whatever the flags say, so the text for ERROR_BAD_EXE_FORMAT comes out with its %1 in place. The
// source, language and arguments have no influence on the result. On success the last error stays
// as it was, so a caller tells success from failure by the returned count.
DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer,
                     DWORD size, void* arguments)
{
    (void)source;
    (void)languageId;
    (void)arguments;
    // Only system texts written to a caller's buffer are supported; other forms are refused before
    // anything is written.
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || buffer == nullptr) {
        tLastError = ERROR_INVALID_PARAMETER;
        return 0;
    }
    for (const auto& row : kMessages) {
        if (row.code != messageId)
            continue;
        // The count includes the closing line break: the text for ERROR_ACCESS_DENIED is 17
        // characters plus two, so 19 units.
        size_t len = std::char_traits<char16_t>::length(row.text);
        // The terminator needs a unit too, so those 19 units need a size of at least 20. A text
        // that doesn't fit is refused whole, never cut short, and a size of 0 always ends here.
        if (len + 1 > size) {
            tLastError = ERROR_INSUFFICIENT_BUFFER;
            return 0;
        }
        std::char_traits<char16_t>::copy(buffer, row.text, len);
        // len is at most size - 1 after the check above, so the terminator stays inside the
        // buffer.
        buffer[len] = 0;
        return static_cast<DWORD>(len);
    }
    // Reached only when no row matched; a known code has returned inside the loop, with its text
    // or with a buffer error.
    tLastError = 317; // ERROR_MR_MID_NOT_FOUND: no text for this code
    return 0;
}
