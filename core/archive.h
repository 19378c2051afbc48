// Archives: the byte streams under every serialised object and data file.
//
// cArchive fixes the byte format of every data file of the system:
//   int16, int32, int64  big-endian, 2, 4 or 8 bytes
//   string               int16 count of 16-bit units (0 to 0x7FFF), then
//                        each unit big-endian
//   bytes                as they are, no length
// The format helpers are not virtual; they read and write through the three
// virtual operations a concrete archive provides.
//
// Concrete archives: cMemoryArchive (memory that grows), cFixedMemArchive (a
// caller's buffer of fixed size), cFileArchive (a disk file; with
// FA_REPLACE a new file that takes the place of the old one only when it is
// complete) and cLockedTemporaryFileArchive (a temporary file that leaves
// nothing behind).
//
// Every archive belongs to one thread. After an error an archive keeps its
// position and length.
#pragma once

#include "core/file.h"
#include "core/ucs2string.h"
#include "platform/tchar.h"

#include <cstdint>
#include <functional>

class cArchive {
public:
    virtual ~cArchive() = default;

    virtual bool AtEnd() = 0;
    // Reads up to count bytes into dest, or skips them when dest is null;
    // returns the number read (0 at the end).
    virtual int Read(void* dest, int count) = 0;
    // Writes count bytes; returns the number written.
    virtual int Write(const void* src, int count) = 0;

    // Big-endian integers. Fewer bytes than the integer needs raise
    // eArchiveEOF.
    void ReadInt16(int16_t& value);
    void ReadInt32(int32_t& value);
    void ReadInt64(int64_t& value);
    // count int32 in a row (a record's framing), read in one go; the same
    // bytes and errors as count ReadInt32.
    void ReadInt32s(int32_t* values, int count);
    // The big-endian integer of `size` bytes at bytes, for records read in
    // one go.
    static uint64_t GetBigEndian(const uint8_t* bytes, int size)
    {
        uint64_t value = 0;
        for (int i = 0; i < size; ++i)
            value = (value << 8) | bytes[i];
        return value;
    }
    static int16_t GetInt16(const uint8_t* bytes) { return static_cast<int16_t>(GetBigEndian(bytes, 2)); }
    static int32_t GetInt32(const uint8_t* bytes) { return static_cast<int32_t>(GetBigEndian(bytes, 4)); }
    // A string record. A short record raises eArchiveEOF; a count that reads
    // negative (0x8000 or more) raises eArchiveFormat. The text comes through
    // the conversion cache, so equal strings share one buffer.
    void ReadString(TSTRING& value);
    // The same record for a text kept elsewhere once read (an object name,
    // whose parts the name table holds) or one of its own in every record
    // (a rule's name): read straight into the value, past the cache. The
    // value is unspecified after an error.
    void ReadStringUncached(TSTRING& value);
    // Reads up to count bytes (skips them when dest is null); returns what was
    // read, with no end-of-file error.
    int ReadBytes(void* dest, int count);

    void WriteInt16(int16_t value);
    void WriteInt32(int32_t value);
    void WriteInt64(int64_t value);
    // A text of 0x8000 units or more raises eArchiveStringTooLong before
    // anything is written.
    void WriteString(const TSTRING& value);
    // Fewer bytes written than asked raise eArchiveWrite.
    int WriteBytes(const void* src, int count);

    // Copies up to count bytes from the source's position to this archive in
    // pieces of at most 2048 bytes; stops at a short read. Returns the bytes
    // copied (0 for a count of 0 or below).
    int64_t CopyFrom(cArchive* from, int64_t count);

    // The room a string record takes: 2 x length + 4.
    static int GetStorageSize(const TSTRING& value);

    // The longest string a record holds, in 16-bit units.
    static constexpr int MAX_STRING_UNITS = 0x7FFF;

private:
    void ReadUnits(cUcs2String& units);
};

// The copy loop of the archive and serializer copies: up to count bytes in
// pieces of at most pieceSize through buffer, each piece read and then what
// was read written; stops at a short read. Returns the bytes copied.
int64_t CopyInPieces(int64_t count, uint8_t* buffer, int pieceSize, const std::function<int(void*, int)>& read,
                     const std::function<void(const void*, int)>& write);

class cBidirArchive : public cArchive {
public:
    // Seek origins.
    enum : int { END = -1, BEGINNING = 0, CURRENT = 1 };

    // Moves to offset from the origin. Another origin, or a target outside
    // 0..length, raises eArchiveSeek.
    virtual void Seek(int64_t offset, int origin) = 0;
    virtual int64_t GetPosition() const = 0;
    virtual int64_t GetLength() const = 0;
};

// An archive whose bytes can be reached directly through a mapped window.
class cMemMappedArchive : public cBidirArchive {
public:
    // Maps [offset, offset + length). A window beyond the length raises
    // eArchiveMemmap.
    virtual void MapWindow(int64_t offset, int64_t length) = 0;
    // Like MapWindow, growing the archive first to cover the window.
    virtual void MapWindowGrowing(int64_t offset, int64_t length) = 0;

    // The window's first byte; eArchiveMemmap when no window is mapped. The
    // pointer is valid until the archive's length changes.
    void* GetMappedMemory() const;
    int64_t GetMappedOffset() const { return mMappedOffset; }
    int64_t GetMappedLength() const { return mMappedLength; }

protected:
    uint8_t* mMappedData = nullptr; // null when no window is mapped
    int64_t mMappedOffset = 0;
    int64_t mMappedLength = 0;
};

// Memory that grows: the capacity starts at 1024 bytes and doubles, and is
// given back only when the length drops below half of a capacity over 1024.
class cMemoryArchive : public cMemMappedArchive {
public:
    static constexpr int DEFAULT_MAX_SIZE = 0x8000000;

    explicit cMemoryArchive(int maxSize = DEFAULT_MAX_SIZE);
    ~cMemoryArchive() override;
    cMemoryArchive(const cMemoryArchive&) = delete;
    cMemoryArchive& operator=(const cMemoryArchive&) = delete;

    bool AtEnd() override;
    int Read(void* dest, int count) override;
    int Write(const void* src, int count) override;
    void Seek(int64_t offset, int origin) override;
    int64_t GetPosition() const override { return mPosition; }
    int64_t GetLength() const override { return mLength; }
    void MapWindow(int64_t offset, int64_t length) override;
    void MapWindowGrowing(int64_t offset, int64_t length) override;

    // Sets the length, keeping the first min(old, new) bytes; new bytes are
    // zero. Shrinking under a mapped window raises eArchiveMemmap. The
    // position is left where it is.
    void SetLength(int newLength);
    // Cuts the archive at the current position.
    void Truncate();

    int GetCapacity() const { return mCapacity; }
    int GetMaxSize() const { return mMaxSize; }
    // The archive's bytes (null while the capacity is 0).
    const uint8_t* GetBuffer() const { return mBuffer; }

private:
    void Reallocate(int capacity);

    uint8_t* mBuffer = nullptr;
    int mCapacity = 0;
    int mMaxSize;
    int mLength = 0;
    int mPosition = 0;
};

// A caller's buffer of fixed size (not owned). Writing past its end raises
// eArchiveWrite.
class cFixedMemArchive : public cBidirArchive {
public:
    cFixedMemArchive() = default;
    cFixedMemArchive(void* buffer, int size) { Attach(buffer, size); }

    // Uses the buffer from its start.
    void Attach(void* buffer, int size);

    bool AtEnd() override;
    int Read(void* dest, int count) override;
    int Write(const void* src, int count) override;
    void Seek(int64_t offset, int origin) override;
    int64_t GetPosition() const override { return mPosition; }
    int64_t GetLength() const override { return mSize; }

private:
    uint8_t* mBuffer = nullptr;
    int mSize = 0;
    int mPosition = 0;
};

// A disk file. Every failure of the file beneath is raised as an eArchive
// error with the archive's file name and the system's text: eArchiveOpen from
// the opens, eArchiveRead, eArchiveWrite, eArchiveSeek (seeks and size
// queries) and eArchive (closing).
//
// Replace mode (FA_REPLACE): the data goes to a new file beside the target,
// created exclusively with a random name and mode 0600. Close writes it
// through to the disk and renames it over the target in one step, so the
// target name holds either the old file or the complete new one, never a
// part. Until then the target is untouched; an archive destroyed or
// abandoned while open, a failed write, and a failed commit all remove the
// new file. Every writer of a data file uses this mode.
class cFileArchive : public cBidirArchive {
public:
    // Open flags.
    enum : uint32_t {
        FA_OPEN_TRUNCATE = 0x02, // OpenReadWrite: the file is created or emptied
        FA_REPLACE = 0x04,       // OpenReadWrite: a new file that replaces the target on Close
    };

    cFileArchive() = default;
    // Closes the file without reporting a failure; in replace mode the new
    // file is removed and the target left as it was.
    ~cFileArchive() override;
    cFileArchive(const cFileArchive&) = delete;
    cFileArchive& operator=(const cFileArchive&) = delete;

    // Opens an existing file for reading.
    virtual void OpenRead(const TCHAR* fileName, uint32_t flags = 0);
    // Opens the file for reading and writing: an existing file unless
    // FA_OPEN_TRUNCATE or FA_REPLACE is given.
    virtual void OpenReadWrite(const TCHAR* fileName, uint32_t flags = 0);
    // Closes the file; in replace mode first commits it (eArchiveWrite when
    // its data cannot be written through or an earlier write failed, eArchive
    // when the rename fails; the new file is removed in both cases).
    virtual void Close();
    // Replace mode: removes the new file and closes; the target keeps its old
    // content. Otherwise the same as Close without reporting a failure.
    void Abandon();

    bool IsOpen() const { return mFile.IsOpen(); }
    bool IsReplacing() const { return !mReplacementName.empty(); }
    // The name given to the open (the target in replace mode).
    const TSTRING& GetFileName() const { return mFileName; }

    bool AtEnd() override;
    int Read(void* dest, int count) override;
    int Write(const void* src, int count) override;
    void Seek(int64_t offset, int origin) override;
    int64_t GetPosition() const override { return mPosition; }
    // The file's size now.
    int64_t GetLength() const override;

protected:
    // Opens the file beneath with cFile flags; eFile errors become
    // eArchiveOpen naming the file.
    void OpenFile(const TSTRING& fileName, uint32_t fileFlags, bool forWriting);
    void Reset();

    cFile mFile;
    TSTRING mFileName;
    int64_t mLength = 0;
    int64_t mPosition = 0;
    bool mOpenedForWrite = false;

private:
    void OpenReplacement(const TSTRING& target);

    TSTRING mReplacementName; // the new file in replace mode, else empty
    bool mWriteFailed = false;
};

// A temporary file that no other process can open and that leaves nothing
// behind: created exclusively with a random name and mode 0600, and removed
// from its directory at once, so it is gone even after a crash.
class cLockedTemporaryFileArchive : public cFileArchive {
public:
    // Never opened by name for reading: raises eInternal.
    void OpenRead(const TCHAR* fileName, uint32_t flags = 0) override;
    // With a null name the file is made in the temporary directory as
    // "kvtempXXXXXX" with a random suffix; eArchiveOpen when no name can be
    // made or the file cannot be created. An archive already open raises
    // eArchive "Internal Error".
    void OpenReadWrite(const TCHAR* fileName = nullptr, uint32_t flags = FA_OPEN_TRUNCATE) override;
    void Close() override;
};
