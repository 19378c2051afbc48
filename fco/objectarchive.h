// The data of one object that a walk found, as an archive to hash: the
// contents of a regular file, or the text of a symbolic link, which is an
// object of its own and never followed.
//
// The object is opened without following a link in the last component and
// without waiting (a FIFO put in its place cannot block the walk); the open
// object is then checked: only a regular file or a link is read, and when
// the caller names the object it listed (device and inode, as the status
// gave them), the open object must be that one. Every genre that hashes
// file contents reads them through this archive.
#pragma once

#include "core/archive.h"
#include "platform/win32file.h"

#include <cstdint>

class cObjectArchive : public cArchive {
public:
    cObjectArchive() = default;
    ~cObjectArchive() override;
    cObjectArchive(const cObjectArchive&) = delete;
    cObjectArchive& operator=(const cObjectArchive&) = delete;

    // The identity of the object a walk listed: the device and inode
    // numbers of its status (cFileStatInfo::dev and ino).
    struct cIdentity {
        uint64_t device = 0;
        uint64_t inode = 0;
    };

    // Opens the object named for the system's calls (apiName). Raises
    // eArchiveOpen with the name and the system's text when it cannot be
    // opened or is no longer the object listed (ERROR_FILE_NOT_FOUND), and
    // eArchiveNotRegularFile for a directory, device, FIFO or socket.
    void OpenRead(const TSTRING& apiName, const cIdentity* listed = nullptr);
    // Gives up the handle; nothing is raised.
    void Close();
    bool IsOpen() const { return mFile.IsOpen(); }
    // The open object's handle, for other reads of the same object (its
    // descriptor, its streams); the archive keeps it.
    HANDLE GetHandle() const { return mFile.Get(); }
    // Whether the object is a symbolic link (its data is its text).
    bool IsLink() const { return mLink; }
    // The open object's size in bytes.
    uint64_t GetSize() const { return mSize; }
    // Whether the last OpenRead found another object at the name than the
    // one listed.
    bool Replaced() const { return mReplaced; }

    bool AtEnd() override;
    // A failing read raises eArchiveRead with the name and the system's text.
    int Read(void* dest, int count) override;
    // The archive only reads: raises eArchiveInvalidOp.
    int Write(const void* src, int count) override;

private:
    cScopedHandle mFile;
    TSTRING mName;
    bool mLink = false;
    bool mAtEnd = false;
    bool mReplaced = false;
    uint64_t mSize = 0;
};
