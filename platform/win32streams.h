// The backup reading of a file's streams: BackupRead and BackupSeek.
//
// BackupRead hands out the object's streams as one run of records, each a
// 20-byte header (little-endian: 32-bit stream id, 32-bit attributes, 64-bit
// size of the data, 32-bit size of the name in bytes), the name in UTF-16LE
// without terminator, then the data. The order is fixed:
//   1. the unnamed data stream, BACKUP_DATA with no name, always, even when
//      it is empty (a directory's is empty; a link opened as itself has its
//      text as data);
//   2. off NTFS volumes, the object's Linux attributes, each a BACKUP_EA_DATA
//      record named as the attribute is, which no stream's record can be
//      (those begin with a colon): every security.* attribute (file
//      capabilities, security labels) and trusted.* attribute the object
//      lists, its value as data, and "inode.flags" when one of the inode
//      flags chattr sets is set (not those a file system keeps for itself,
//      such as extents), the 32-bit little-endian flags as data;
//   3. one BACKUP_ALTERNATE_DATA record per named stream, named
//      ":NAME:$DATA".
// Records 2 and 3 each come in the order NTFS keeps the names of streams
// (platform/ntfsnameorder.h): upcased code units, then code units.
// Named streams are the object's user.NAME extended attributes: on an NTFS
// volume mounted by ntfs-3g with streams_interface=xattr these are its
// alternate data streams; elsewhere the same attributes stand for them. A
// named stream is read whole when its record starts, so a record's data is
// always what its header says. A stream the attribute interface cannot
// deliver whole (values over 64 KiB, which the system refuses with E2BIG) is
// read from the NTFS volume itself (libntfs-3g, read-only) where the object
// lies on a volume that root mounted with ntfs-3g; elsewhere the call that
// would start its record fails with ERROR_FILE_TOO_LARGE before any of it is
// handed out: a caller never gets part of a stream as if it were all of it.
// Security data is not offered.
//
// The handle is one CreateFileW opened for reading (FILE_FLAG_BACKUP_SEMANTICS
// for a directory). The context starts null; the first call makes it; a call
// with abort set releases it (and reads nothing).
#pragma once

#include "platform/win32file.h"

enum : DWORD {
    BACKUP_DATA = 1,
    BACKUP_EA_DATA = 2,
    BACKUP_SECURITY_DATA = 3,
    BACKUP_ALTERNATE_DATA = 4,
    BACKUP_LINK = 5,
};

enum : DWORD { STREAM_NORMAL_ATTRIBUTE = 0 };

enum : DWORD { ERROR_FILE_TOO_LARGE = 223 };

// The header in memory. Records in the byte run are packed: the name
// begins 20 bytes after the start of its header (offsetof cStreamName).
struct WIN32_STREAM_ID {
    DWORD dwStreamId;
    DWORD dwStreamAttributes;
    LONGLONG Size;
    DWORD dwStreamNameSize;
    WCHAR cStreamName[1];
};
constexpr DWORD STREAM_ID_HEADER_SIZE = 20;

// Reads up to bytesToRead bytes of the run; *bytesRead 0 at its end. Fails
// with the last error set (ERROR_FILE_TOO_LARGE as above; ERROR_READ_FAULT
// when the unnamed stream shrank while it was read).
inline BOOL BackupRead(HANDLE file, LPBYTE buffer, DWORD bytesToRead, LPDWORD bytesRead, BOOL abort,
                       BOOL processSecurity, LPVOID* context)
{
    return FileBackend().BackupRead(file, buffer, bytesToRead, bytesRead, abort, processSecurity, context);
}

// Skips up to the 64-bit count of bytes of the current stream's data, never
// into the next header; *lowSeeked and *highSeeked get what was skipped.
// Fails with ERROR_SEEK when less than asked was skipped (the end of the
// data came first) or when the run stands in a header or a name.
inline BOOL BackupSeek(HANDLE file, DWORD lowBytesToSeek, DWORD highBytesToSeek, LPDWORD lowSeeked,
                       LPDWORD highSeeked, LPVOID* context)
{
    return FileBackend().BackupSeek(file, lowBytesToSeek, highBytesToSeek, lowSeeked, highSeeked, context);
}
