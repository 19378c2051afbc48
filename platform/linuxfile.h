// Inside the layer only: the object behind a file handle of the Linux
// backend, for the layer's other areas that work on open files.
#pragma once

#include "platform/handles.h"

#include <cstdint>
#include <sys/stat.h>
#include <mutex>
#include <string>

class cLinuxFile : public cHandleObject {
public:
    cLinuxFile(int fd, bool canRead, bool canWrite, bool seekable) :
        mFd(fd), mCanRead(canRead), mCanWrite(canWrite), mSeekable(seekable) {}
    ~cLinuxFile() override;
    BOOL Release() override;

    int Fd() const { return mFd; }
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
    // a copy of its text, and these are the link's own device, inode and
    // times.
    bool isLink = false;
    struct stat linkStatus {};
    // A console or standard handle: ReadFile returns after one read that
    // gives bytes, as NT's ReadFile on a console or pipe does.
    bool readsOnce = false;

private:
    int mFd;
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
