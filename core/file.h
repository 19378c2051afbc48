// cFile: the system's one direct handle on a disk file. It owns one handle of
// the platform layer and remembers the file's name so that every failure is
// reported with it: each error raised carries the name and, as its message,
// the system's text for the failing call's error.
#pragma once

#include "core/coreerrors.h"
#include "platform/tchar.h"

#include <cstdint>
#include <memory>

class cFile {
public:
    // Open flags.
    enum : uint32_t {
        OPEN_WRITE = 0x02,            // read and write; otherwise read only
        OPEN_LOCKED_TEMP = 0x04,      // a locked temporary file: new, 0600, gone when closed (and at once
                                      // from the directory, so nothing is left even after a crash)
        OPEN_TRUNCATE = 0x08,         // with OPEN_WRITE: created or emptied
        OPEN_CREATE = 0x10,           // created when missing
    };
    // Seek origins.
    enum : int { SEEK_BEGIN = 0, SEEK_CURRENT = 1, SEEK_EOF = 2 };

    cFile();
    // Closes an open handle; a failure is not reported.
    ~cFile();
    cFile(const cFile&) = delete;
    cFile& operator=(const cFile&) = delete;

    // Opens the file (closing one that is open first). Raises eFileOpen. A
    // file created here is created with mode 0600, and a link in the last
    // component of a name opened for writing or creation is not followed.
    void Open(const TSTRING& fileName, uint32_t flags = 0);
    // Closes the file; the cFile is closed afterwards even when the system
    // reports a failure, which raises eFileOpen. Closing a closed file does
    // nothing.
    void Close();
    bool IsOpen() const;
    bool IsWritable() const { return mWritable; }
    const TSTRING& GetFileName() const;

    // Reads up to count bytes at the position; fewer only at the end of the
    // file. A count above 0xFFFFFFFF or a failure raises eFileRead.
    int64_t Read(void* buffer, int64_t count);
    // Writes count bytes at the position. A count above 0xFFFFFFFF or a
    // failure raises eFileWrite.
    int64_t Write(const void* buffer, int64_t count);
    // Moves the position and returns it. A bad origin raises eFileSeek with
    // the message "In cFile::Seek - Invalid origin parameter" and no name; a
    // failure eFileSeek.
    int64_t Seek(int64_t offset, int origin);
    // The file's 64-bit size; a failure raises eFileSeek.
    int64_t GetSize() const;
    // Writes the file's data through to the device; a failure raises
    // eFileFlush. Writers that replace a file call it before renaming.
    void Flush();

private:
    struct cImpl;
    std::unique_ptr<cImpl> mImpl;
    bool mWritable = false;
};
