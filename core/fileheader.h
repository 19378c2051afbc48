// The header at the start of every data file (database, report,
// configuration, policy and key files).
//
// Format, integers big-endian:
//   int32  magic 0x78F9BEB3
//   int32  header version 1
//   int16  ID length, 0 to 255, then the ID's narrow bytes
//   int32  file version
//   int16  encoding (1 compressed, 2 compressed and signed)
//   int32  baggage length, 0 to 0xFFFF, then the baggage bytes
// The header is written straight onto the file's serializer (no record
// framing) and read back with version 0; the reader then compares the ID
// with the one it expects before it reads further.
#pragma once

#include "core/archive.h"
#include "core/serializable.h"

#include <cstdint>
#include <string_view>

// The encodings of a data file's body, stored in its header: plain (key
// files), compressed, and compressed and signed.
constexpr int16_t ENCODING_NONE = 0;
constexpr int16_t ENCODING_COMPRESSED = 1;
constexpr int16_t ENCODING_SIGNED = 2;

// The narrow type ID of a data file: at most 255 bytes.
class cFileHeaderID : public iSerializable {
public:
    static constexpr int MAX_LENGTH = 255;

    cFileHeaderID() = default;
    explicit cFileHeaderID(const TCHAR* text) { AssignText(text); }

    // Converts the text to narrow text in the current locale. A text that
    // does not convert raises eCharacterEncoding, one longer than 255 bytes
    // eCharacter; the ID is unchanged then.
    void AssignText(const TCHAR* text);
    bool IsEqual(const cFileHeaderID& other) const;
    bool operator==(const cFileHeaderID& other) const { return IsEqual(other); }
    std::string_view GetText() const { return std::string_view(mText, mLength); }

    // A length outside 0..255 raises eSerializerInputStreamFmt "File Header
    // ID invalid"; fewer bytes than the length raise eArchiveEOF.
    void Read(iSerializer* serializer, int32_t version = 0) override;
    void Write(iSerializer* serializer) const override;

private:
    int16_t mLength = 0;
    char mText[MAX_LENGTH + 1] = {};
};

class cFileHeader : public iSerializable {
public:
    static constexpr int32_t MAGIC = 0x78F9BEB3;
    static constexpr int32_t HEADER_VERSION = 1;
    static constexpr int32_t MAX_BAGGAGE = 0xFFFF;

    cFileHeader() = default;

    void SetId(const cFileHeaderID& id) { mId = id; }
    const cFileHeaderID& GetId() const { return mId; }
    void SetVersion(int32_t version) { mVersion = version; }
    int32_t GetVersion() const { return mVersion; }
    void SetEncoding(int16_t encoding) { mEncoding = encoding; }
    int16_t GetEncoding() const { return mEncoding; }
    // Free bytes carried in the header: everything from the start to the
    // archive's length is stored.
    cMemoryArchive& GetBaggage() { return mBaggage; }
    const cMemoryArchive& GetBaggage() const { return mBaggage; }

    // Baggage over 0xFFFF bytes raises eSerializerOutputStreamFmt before
    // anything is written.
    void Write(iSerializer* serializer) const override;
    // A wrong magic, a header version above 1 or a baggage length outside
    // 0..0xFFFF raise eSerializerInputStreamFmt whose message is the file's
    // name; a short header raises eArchiveEOF. Afterwards the baggage holds
    // exactly the stored bytes, positioned at its start.
    void Read(iSerializer* serializer, int32_t version = 0) override;

private:
    cFileHeaderID mId;
    int32_t mVersion = 0;
    int16_t mEncoding = 0;
    // The header is written from a const object; the baggage's window and
    // length change while it is, its bytes do not.
    mutable cMemoryArchive mBaggage;
};
