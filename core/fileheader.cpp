/*
 * Reads and writes the header that opens a data file, field by field on the caller's serializer.
 * cFileHeader leaves the ID to cFileHeaderID and keeps the baggage in a memory archive. Both
 * readers collect their input in locals and check it before they assign members, so a short or
 * malformed header leaves the old values standing.
 */
#include "core/fileheader.h"
#include "core/corepackage.h"
#include "core/coreerrors.h"
#include "core/ntmbs.h"
#include "core/serializer.h"

#include <cstring>
#include <string>

// --- cFileHeaderID -----------------------------------------------------------

void cFileHeaderID::AssignText(const TCHAR* text)
{
    std::string narrow;
    AssignWideToNarrow(narrow, text ? TSTRING(text) : TSTRING());
    // Checked before the copy, so a text of 256 narrow bytes throws and leaves the ID as it was;
    // 255 still fit.
    if (narrow.size() > static_cast<size_t>(MAX_LENGTH))
        throw eCharacter(CoreString(STR_OVERFLOW));
    std::memcpy(mText, narrow.data(), narrow.size());
    mLength = static_cast<int16_t>(narrow.size());
}

bool cFileHeaderID::IsEqual(const cFileHeaderID& other) const { return GetText() == other.GetText(); }

void cFileHeaderID::Read(iSerializer* serializer, int32_t /*version*/)
{
    int16_t length;
    serializer->ReadInt16(length);
    // The length is checked before it sizes the read into the fixed buffer; 0 is valid and gives
    // an empty ID.
    if (length < 0 || length > MAX_LENGTH)
        throw eSerializerInputStreamFmt(u"File Header ID invalid");
    char text[MAX_LENGTH + 1];
    serializer->ReadExactly(text, length);
    std::memcpy(mText, text, length);
    mLength = length;
}

void cFileHeaderID::Write(iSerializer* serializer) const
{
    serializer->WriteInt16(mLength);
    serializer->WriteBytes(mText, mLength);
}

// --- cFileHeader -------------------------------------------------------------

void cFileHeader::Write(iSerializer* serializer) const
{
    int64_t baggage = mBaggage.GetLength();
    if (baggage > MAX_BAGGAGE)
        throw eSerializerOutputStreamFmt(TSTRING());
    serializer->WriteInt32(MAGIC);
    serializer->WriteInt32(HEADER_VERSION);
    mId.Write(serializer);
    serializer->WriteInt32(mVersion);
    serializer->WriteInt16(mEncoding);
    serializer->WriteInt32(static_cast<int32_t>(baggage));
    if (baggage > 0) {
        // Maps the whole baggage as one window, so that GetMappedMemory gives all of its bytes in
        // one piece. Empty baggage needs no bytes after its stored length of 0.
        mBaggage.MapWindow(0, baggage);
        serializer->WriteBytes(mBaggage.GetMappedMemory(), static_cast<int>(baggage));
    }
}

void cFileHeader::Read(iSerializer* serializer, int32_t /*version*/)
{
    int32_t magic, headerVersion;
    serializer->ReadInt32(magic);
    if (magic != MAGIC)
        throw eSerializerInputStreamFmt(serializer->GetFileName());
    serializer->ReadInt32(headerVersion);
    // Only newer versions are refused; 1 and anything below it pass.
    if (headerVersion > HEADER_VERSION)
        throw eSerializerInputStreamFmt(serializer->GetFileName());

    cFileHeaderID id;
    int32_t fileVersion, baggage;
    int16_t encoding;
    id.Read(serializer);
    serializer->ReadInt32(fileVersion);
    serializer->ReadInt16(encoding);
    serializer->ReadInt32(baggage);
    if (baggage < 0 || baggage > MAX_BAGGAGE)
        throw eSerializerInputStreamFmt(serializer->GetFileName());

    // The bytes go to the side first, so a short header leaves the old
    // baggage as it was.
    std::string bytes(baggage, '\0');
    serializer->ReadExactly(bytes.data(), baggage);

    mId = id;
    mVersion = fileVersion;
    mEncoding = encoding;
    mBaggage.MapWindowGrowing(0, baggage);
    if (baggage > 0)
        std::memcpy(mBaggage.GetMappedMemory(), bytes.data(), baggage);
    // Truncating at the new end drops what a longer earlier baggage left behind: after 10 bytes,
    // reading 4 leaves 4.
    mBaggage.Seek(baggage, cBidirArchive::BEGINNING);
    mBaggage.Truncate();
    mBaggage.Seek(0, cBidirArchive::BEGINNING);
}
