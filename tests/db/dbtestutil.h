// Fixtures for the block file, record file and database tests.
#pragma once

#include "core/archive.h"
#include "core/coreerrors.h"
#include "db/blockrecordfile.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kvtest {

constexpr int kBlock = cBlockFile::BLOCK_SIZE;

// A memory archive that notes the offset of every write and can be told to
// fail them. The block file owns it once opened (and destroys it on Close);
// tests keep the pointer while the file is open.
class cRecordingArchive : public cMemoryArchive {
public:
    cRecordingArchive() = default;
    explicit cRecordingArchive(const std::string& bytes)
    {
        Write(bytes.data(), static_cast<int>(bytes.size()));
        writes.clear();
        Seek(0, BEGINNING);
    }

    int Write(const void* src, int count) override
    {
        if (failWrites)
            throw eArchiveWrite(u"test", u"writes fail");
        writes.push_back(GetPosition());
        return cMemoryArchive::Write(src, count);
    }

    std::string Bytes() const
    {
        return GetBuffer() ? std::string(reinterpret_cast<const char*>(GetBuffer()), static_cast<size_t>(GetLength()))
                           : std::string();
    }

    std::vector<int64_t> writes;
    bool failWrites = false;
};

inline int32_t Get32(const std::string& bytes, size_t at)
{
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + at);
    return static_cast<int32_t>((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]);
}

inline int32_t Get32(const uint8_t* p) { return Get32(std::string(reinterpret_cast<const char*>(p), 4), 0); }

inline void Put32(std::string& bytes, size_t at, int32_t value)
{
    const uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
}

// The header and index of a block as (end, flag) pairs, for comparison.
struct cBlockIndex {
    int32_t space;
    int32_t count;
    std::vector<std::pair<int32_t, int32_t>> entries; // count entries, then the terminator

    bool operator==(const cBlockIndex&) const = default;
};

inline cBlockIndex IndexOf(const uint8_t* block)
{
    cBlockIndex index{Get32(block), Get32(block + 4), {}};
    for (int i = 0; i <= index.count && i < 400; ++i)
        index.entries.emplace_back(Get32(block + 8 + 8 * i), Get32(block + 12 + 8 * i));
    return index;
}

inline std::ostream& operator<<(std::ostream& out, const cBlockIndex& index)
{
    out << "space " << index.space << " count " << index.count << " [";
    for (auto& [end, flag] : index.entries)
        out << " (" << end << "," << flag << ")";
    return out << " ]";
}

// The used record slots of every block of the file.
inline int UsedRecords(cBlockRecordFile& file)
{
    int used = 0;
    for (int b = 0; b < file.GetNumBlocks(); ++b) {
        const cBlockIndex index = IndexOf(file.GetBlockFile().GetBlock(b)->data);
        for (int i = 0; i < index.count; ++i)
            used += index.entries[static_cast<size_t>(i)].second == 1;
    }
    return used;
}

// The bytes of a record as text, for comparison.
inline std::string Text(const uint8_t* data, int length)
{
    return std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
}

} // namespace kvtest
