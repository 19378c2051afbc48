// Inside the layer only: the object behind a file handle of the Linux
// backend, for the layer's other areas that work on open files.
#pragma once

#include "platform/handles.h"
#include "platform/uniquefd.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <utility>

class cLinuxFile : public cHandleObject {
public:
    cLinuxFile(cUniqueFd fd, bool canRead, bool canWrite, bool seekable)
        : mFd(std::move(fd)), mCanRead(canRead), mCanWrite(canWrite), mSeekable(seekable)
    {
    }
    BOOL Release() override;

    int Fd() const { return mFd.Get(); }
    bool CanRead() const { return mCanRead; }
    bool CanWrite() const { return mCanWrite; }
    bool Seekable() const { return mSeekable; }

    // The handle's position; guarded for handles shared between threads.
    std::mutex lock;
    int64_t position = 0;
    // A name to unlink when the handle closes (delete-on-close of an existing
    // file); empty for none.
    std::string unlinkOnClose;
    // A symbolic link opened as an object of its own: the descriptor holds
    // a copy of its text, and status is the link's own.
    bool isLink = false;
    // The status of the object opened, as it was when it was opened (a
    // link's own for a link); valid when haveStatus.
    bool haveStatus = false;
    struct stat status {};
    // Whether the object is a regular file: a read that gives fewer bytes
    // than asked for has met its end, and no further call is needed.
    bool regular = false;
    // The names of the object's extended attributes, each followed by NUL,
    // read once for whoever asks (streams, ACLs); listed says they were.
    bool attributesListed = false;
    std::string attributeNames;
    // Reads the names when not yet read; false with errno set when the
    // system cannot list them (no attributes here is an empty list).
    bool ListAttributes();
    // Whether the listed names hold this one (ListAttributes first).
    bool HasAttribute(const char* name) const;
    // A console or standard handle: ReadFile returns after one read that
    // gives bytes, as NT's ReadFile on a console or pipe does.
    bool readsOnce = false;

private:
    cUniqueFd mFd;
    bool mCanRead;
    bool mCanWrite;
    bool mSeekable;
};

// The descriptor behind a file handle of the Linux backend; -1 with
// ERROR_INVALID_HANDLE for anything else.
int LinuxFileDescriptor(HANDLE file);

// The Linux backend's backup reading (platform/win32streams.cpp).
BOOL LinuxBackupRead(HANDLE file, BYTE* buffer, DWORD bytesToRead, DWORD* bytesRead, BOOL abort,
                     BOOL processSecurity, void** context);
BOOL LinuxBackupSeek(HANDLE file, DWORD lowBytesToSeek, DWORD highBytesToSeek, DWORD* lowSeeked, DWORD* highSeeked,
                     void** context);
