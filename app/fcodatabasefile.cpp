/*
 * Keeps one entry per genre, with its rules, header and database, and moves the whole set to and
 * from a serializer. AddGenre and Read both build an entry and open its database through
 * tEntry::Open: AddGenre starts from an empty file, Read copies the stored bytes in first. Write
 * goes the other way and copies the file beneath a live database, so it has to flush that database
 * first. cDbFileGenreIter addresses entries by index and reaches their parts through Current().
 */
#include "app/fcodatabasefile.h"
#include "app/apperrors.h"

#include "core/archive.h"
#include "core/coreerrors.h"
#include "core/fileheader.h"
#include "core/serializer.h"
#include "db/hierdatabase.h"
#include "fco/fconameinfo.h"
#include "fco/fcopropdisplayer.h"
#include "fco/genreswitcher.h"
#include "fco/kvfactory.h"

KV_DEFINE_TYPEDSERIALIZABLE(cFCODatabaseFile, u"cFCODatabaseFile", 1)

namespace {

constexpr int kCachedPages = 5;
constexpr int64_t kMaxImage = 0x7FFFFFFF;

} // namespace

struct cFCODatabaseFile::tEntry {
    tEntry(int32_t id, const iFCONameInfo* names)
        : genre(id), db(names->IsCaseSensitive(), names->GetDelimiter())
    {
    }
    // Opens the database on a new locked temporary file whose content is
    // what fill writes into it (nothing for a new database).
    template <class tFill>
    void Open(tFill&& fill)
    {
        // temp owns the file while fill runs, so an exception from fill still destroys it. The
        // database is opened only after fill has finished and therefore finds a complete image.
        auto temp = std::make_unique<cLockedTemporaryFileArchive>();
        temp->OpenReadWrite(nullptr, cFileArchive::FA_OPEN_TRUNCATE);
        fill(*temp);
        archive = temp.get();
        db.OpenArchive(temp.release(), kCachedPages);
    }

    int32_t genre;
    cHierDatabase db;           // owns the temporary file once opened
    // Borrowed from db, which owns it; Write needs it to reach the raw bytes beneath the database.
    cBidirArchive* archive = nullptr;
    cFCODbGenreHeader header;
    cFCOSpecList specs;
};

cFCODatabaseFile::cFCODatabaseFile() = default;
cFCODatabaseFile::~cFCODatabaseFile() = default;

const cFileHeaderID& cFCODatabaseFile::GetFileHeaderID()
{
    static const cFileHeaderID id(u"cFCODatabaseFile");
    return id;
}

void cFCODatabaseFile::AddGenre(int32_t genre, cDbFileGenreIter* iter)
{
    for (const auto& entry : mEntries)
        if (entry->genre == genre)
            return;
    iKVFactory* factory = cGenreSwitcher::GetInstance().GetFactoryForGenre(genre);
    auto entry = std::make_unique<tEntry>(genre, factory->GetNameInfo());
    entry->header.SetPropDisplayer(factory->CreatePropDisplayer());
    entry->Open([](cBidirArchive&) {});
    mEntries.push_back(std::move(entry));
    if (iter) {
        // The iterator is bound to this file even if it was made for another one. With two entries
        // already present, the new one gets index 2.
        iter->mFile = this;
        iter->mIndex = mEntries.size() - 1;
    }
}

void cFCODatabaseFile::Write(iSerializer* serializer) const
{
    serializer->WriteObjectInPlace(&mHeader);
    serializer->WriteInt32(static_cast<int32_t>(mEntries.size()));
    for (const auto& entry : mEntries) {
        serializer->WriteInt32(entry->genre);
        serializer->WriteObjectInPlace(&entry->header);
        serializer->WriteObjectInPlace(&entry->specs);
        // Pages still held in the cache must reach the file first, or the copied image would lack
        // the latest changes.
        entry->db.Flush();
        cBidirArchive& image = *entry->archive;
        // The copy starts at the archive's current position, which database work may have left
        // anywhere.
        image.Seek(0, cBidirArchive::BEGINNING);
        int64_t length = image.GetLength();
        // The length is stored as an int32: 2147483647 bytes still fit, while 2147483648 would
        // turn negative, which Read refuses.
        if (length > kMaxImage)
            throw eFCODbFileTooBig();
        serializer->WriteInt32(static_cast<int32_t>(length));
        // The length is already in the stream, so a shorter copy would make a reader take the next
        // genre's bytes for the rest of this image.
        if (CopyToSerializer(serializer, &image, length) != length)
            throw eArchiveEOF(mFileName, TSTRING());
    }
}

void cFCODatabaseFile::Read(iSerializer* serializer, int32_t version)
{
    if (version > 1)
        throw eSerializerVersionMismatch(u"Database Read");
    // A name set by SetFileName takes precedence over the stream's own in error messages.
    const TSTRING name = mFileName.empty() ? serializer->GetFileName() : mFileName;
    auto refuse = [&](const TCHAR* message) {
        return eSerializerInputStreamFmt(message, name, eSerializer::TY_FILE);
    };
    serializer->ReadObjectInPlace(&mHeader);
    int32_t count = 0;
    serializer->ReadInt32(count);
    if (count < 0)
        throw refuse(u"Database Read");
    for (int32_t i = 0; i < count; ++i) {
        int32_t genre = 0;
        serializer->ReadInt32(genre);
        // Tested before the factory is asked for, because the entry cannot be built without the
        // factory's name info.
        if (!cGenreSwitcher::GetInstance().IsGenreRegistered(genre))
            throw refuse(u"Encountered unknown genre.  Can not read database on this platform.");
        iKVFactory* factory = cGenreSwitcher::GetInstance().GetFactoryForGenre(genre);
        auto entry = std::make_unique<tEntry>(genre, factory->GetNameInfo());
        serializer->ReadObjectInPlace(&entry->header);
        serializer->ReadObjectInPlace(&entry->specs);
        int32_t length = 0;
        serializer->ReadInt32(length);
        if (length < 0)
            throw refuse(u"Database Read");
        entry->Open([&](cBidirArchive& image) {
            if (CopyFromSerializer(&image, serializer, length) != length)
                throw eArchiveEOF(name, TSTRING());
        });
        // Added only once its image is complete: a failure leaves the genres read before it, but
        // no half-read entry.
        mEntries.push_back(std::move(entry));
    }
}

// ---------------------------------------------------------------------------
// cDbFileGenreIter

cDbFileGenreIter::cDbFileGenreIter(cFCODatabaseFile& dbFile) : mFile(&dbFile) {}

bool cDbFileGenreIter::SeekToGenre(int32_t genre)
{
    // A search without a match runs mIndex up to the entry count, which is what Done() tests for.
    for (mIndex = 0; !Done(); ++mIndex)
        if (mFile->mEntries[mIndex]->genre == genre)
            return true;
    return false;
}

void cDbFileGenreIter::Remove()
{
    // Later entries move down by one, so mIndex stays as it is: removing index 1 of three leaves
    // the former third entry at index 1. A loop that removes must not also call Next() for that
    // step.
    if (!Done())
        mFile->mEntries.erase(mFile->mEntries.begin() + static_cast<std::ptrdiff_t>(mIndex));
}

cFCODatabaseFile::tEntry& cDbFileGenreIter::Current() const
{
    // The accessors below pass through here, so a finished iterator raises an error instead of
    // indexing past the vector.
    if (Done())
        throw eInternal(u"fcodatabasefile.cpp", __LINE__);
    return *mFile->mEntries[mIndex];
}

int32_t cDbFileGenreIter::GetGenre() const { return Current().genre; }
cHierDatabase& cDbFileGenreIter::GetDb() const { return Current().db; }
cFCOSpecList& cDbFileGenreIter::GetSpecList() const { return Current().specs; }
cFCODbGenreHeader& cDbFileGenreIter::GetGenreHeader() const { return Current().header; }
