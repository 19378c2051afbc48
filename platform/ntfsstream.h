// Inside the layer only: a named stream of an object on an NTFS volume read
// straight from the volume with libntfs-3g, for the streams that ntfs-3g's
// attribute interface cannot hand out whole (values over 64 KiB).
//
// The volume (the image or device that the mount table names for the
// object's device) is opened read-only beside the running ntfs-3g; the
// object is found by its inode number, which ntfs-3g gives as the number of
// its file record. This header keeps libntfs-3g's own types (and its BOOL)
// out of the rest of the layer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>

class cNtfsStream {
public:
    cNtfsStream();
    ~cNtfsStream();
    cNtfsStream(const cNtfsStream&) = delete;
    cNtfsStream& operator=(const cNtfsStream&) = delete;

    // Opens the stream of the given name of the object; false with errno set
    // when it cannot.
    bool Open(const std::string& volume, ino_t inode, const std::string& streamName);
    uint64_t Size() const;
    // Reads up to count bytes at the offset; the number read, or -1 with
    // errno set.
    int64_t Read(uint64_t offset, void* buffer, uint64_t count);
    void Close();

private:
    struct cState;
    std::unique_ptr<cState> mState;
};
