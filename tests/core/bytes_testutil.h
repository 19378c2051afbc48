// Byte fixtures for the archive, serializer and header tests.
#pragma once

#include "core/archive.h"

#include <cctype>
#include <cstdint>
#include <string>

namespace kvtest {

// "12 34 ab" -> the bytes 0x12 0x34 0xAB; blanks are ignored.
inline std::string Hex(const char* text)
{
    std::string out;
    int high = -1;
    for (const char* p = text; *p; ++p) {
        if (std::isspace(static_cast<unsigned char>(*p)))
            continue;
        int v = std::isdigit(static_cast<unsigned char>(*p)) ? *p - '0' : std::tolower(*p) - 'a' + 10;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<char>(high * 16 + v));
            high = -1;
        }
    }
    return out;
}

// The bytes of a memory archive, start to length.
inline std::string Contents(const cMemoryArchive& archive)
{
    const uint8_t* data = archive.GetBuffer();
    return data ? std::string(reinterpret_cast<const char*>(data), archive.GetLength())
                : std::string();
}

// A memory archive holding bytes, positioned at its start.
inline void Fill(cMemoryArchive& archive, const std::string& bytes)
{
    archive.WriteBytes(bytes.data(), static_cast<int>(bytes.size()));
    archive.Seek(0, cBidirArchive::BEGINNING);
}

} // namespace kvtest
