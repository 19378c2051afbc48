// Inside the layer only: what the layer reads straight from an NTFS volume
// with libntfs-3g: a named stream of an object, for the streams that
// ntfs-3g's attribute interface cannot hand out whole (values over 64 KiB),
// and the volume's upcase table, which orders the names of streams.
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
#include <vector>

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

// The volume's upcase table ($UpCase), one entry per UTF-16 code unit; false
// with errno set when it cannot be read.
bool ReadNtfsUpcase(const std::string& volume, std::vector<char16_t>& table);
// The upcase table mkntfs writes to a new volume (65536 entries).
std::vector<char16_t> BuildDefaultNtfsUpcase();
